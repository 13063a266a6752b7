#include "server/rows/PropertyTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/rows/RecordCodec.h"
#include "server/rows/RowTexts.h"

namespace rows {

namespace {

constexpr double kLargest = 4294967296.0 * 256.0;  // well beyond every field, far from wrapping

// The bounds a message names: the tightest of the rules' non-zero ranges.
void Bounds(const std::vector<const ValueRule*>& rules, std::int64_t& lo, std::int64_t& hi) {
    lo = INT64_MIN;
    hi = INT64_MAX;
    for (const ValueRule* rule : rules) {
        if (rule->any) continue;
        const bool zeroOnlyExtra = rule->oneOf.empty() && rule->zeroToo && rule->min > 0;
        lo = std::max(lo, zeroOnlyExtra ? rule->min : rule->Lowest());
        hi = std::min(hi, rule->Highest());
    }
}

bool TakenByAll(const std::vector<const ValueRule*>& rules, std::int64_t value) {
    return std::all_of(rules.begin(), rules.end(),
                       [&](const ValueRule* rule) { return rule->Accepts(value); });
}

// One bound or listed value as the row's message shows its numbers.
std::string Shown(const PropertySpec& row, std::int64_t value) {
    char text[64] = {};
    if (row.form == MessageForm::Hundreds)
        std::snprintf(text, sizeof text, "%2.2lf", static_cast<double>(value) / row.scale);
    else
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value / row.scale));
    return text;
}

}  // namespace

std::string ListOfValues(const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += values[i];
    }
    return text;
}

std::string AllowedText(const PropertySpec& row, const std::vector<const ValueRule*>& rules) {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    Bounds(rules, lo, hi);
    const std::string plain = RefusalText(row, lo, hi);
    // Only a "... between A and B." text can be made to name something else.
    const std::string message = row.message != nullptr ? row.message : "";
    const auto between = message.find("between ");
    if (row.form == MessageForm::Fixed || between == std::string::npos) return plain;
    const std::string prefix = message.substr(0, between);
    const std::string end = !message.empty() && message.back() == '.' ? "." : "";

    const auto listed = std::find_if(rules.begin(), rules.end(), [](const ValueRule* rule) {
        return !rule->any && !rule->oneOf.empty();
    });
    if (listed != rules.end()) {
        std::vector<std::int64_t> taken;
        for (std::int64_t value : (*listed)->oneOf)
            if (TakenByAll(rules, value)) taken.push_back(value);
        std::sort(taken.begin(), taken.end());
        taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
        if (taken.empty()) return plain;
        if (taken.back() - taken.front() + 1 == static_cast<std::int64_t>(taken.size()))
            return RefusalText(row, taken.front(), taken.back());
        // Runs of three or more read as "A to B".
        std::vector<std::string> parts;
        for (std::size_t i = 0; i < taken.size();) {
            std::size_t j = i;
            while (j + 1 < taken.size() && taken[j + 1] == taken[j] + 1) ++j;
            if (j - i >= 2) {
                parts.push_back(Shown(row, taken[i]) + " to " + Shown(row, taken[j]));
            } else {
                for (std::size_t k = i; k <= j; ++k) parts.push_back(Shown(row, taken[k]));
            }
            i = j + 1;
        }
        return prefix + ListOfValues(parts) + end;
    }
    // A range that also takes 0 apart from it.
    if (lo <= hi && TakenByAll(rules, 0) && (lo > 1 || hi < -1))
        return prefix + Shown(row, 0) + " or between " + Shown(row, lo) + " and " + Shown(row, hi) +
               end;
    if (lo <= hi && TakenByAll(rules, 0))
        return RefusalText(row, std::min<std::int64_t>(lo, 0), std::max<std::int64_t>(hi, 0));
    return plain;
}

bool ScaleValue(double value, int scale, Rounding rounding, std::int64_t& out) {
    if (!std::isfinite(value)) return false;
    const double scaled = value * scale;
    if (scaled > kLargest || scaled < -kLargest) return false;
    switch (rounding) {
        case Rounding::HalfAwayFromZero:
            out = static_cast<std::int64_t>(std::round(scaled));
            break;
        case Rounding::AddHalf:
            out = static_cast<std::int64_t>(scaled + 0.5);
            break;
        case Rounding::Truncate:
            out = static_cast<std::int64_t>(scaled);
            break;
    }
    return true;
}

PropertySpec ToggleRow(platform::com::DispId dispid, const char* field,
                       TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command) {
    PropertySpec row = TextRow(dispid, field, ordinal, command);
    row.message = kOffToToggle;
    row.form = MessageForm::Fixed;
    row.toggle = true;
    return row;
}

PropertySpec NumberRow(platform::com::DispId dispid, const char* field,
                       TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command,
                       ValueRule putRule, const char* message, MessageForm form, int scale) {
    PropertySpec row = TextRow(dispid, field, ordinal, command);
    row.scale = scale;
    row.putRule = std::move(putRule);
    row.message = message;
    row.form = form;
    return row;
}

PropertySpec TextRow(platform::com::DispId dispid, const char* field,
                     TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command) {
    return {.dispid = dispid,
            .name = field,
            .field = field,
            .ordinal = ordinal,
            .command = command,
            .report = command};
}

std::string UnsendableText(const PropertySpec& row) {
    if (row.command == 0 || row.command < kdp::kKdpCommandLimit) return {};
    char text[96];
    std::snprintf(text, sizeof text, "The value cannot be sent: the unit has no command %u.",
                  static_cast<unsigned>(row.command));
    return text;
}

std::string RefusalText(const PropertySpec& row, std::int64_t lo, std::int64_t hi) {
    if (row.message == nullptr) return std::string();
    char text[256] = {};
    switch (row.form) {
        case MessageForm::Fixed:
            return row.message;
        case MessageForm::Hundreds:
            std::snprintf(text, sizeof text, row.message, static_cast<double>(lo) / row.scale,
                          static_cast<double>(hi) / row.scale);
            break;
        case MessageForm::Integers:
            std::snprintf(text, sizeof text, row.message, static_cast<int>(lo / row.scale),
                          static_cast<int>(hi / row.scale));
            break;
    }
    return text;
}

PropertyTable::PropertyTable(const RecordDescriptor& record, std::vector<PropertySpec> rows)
    : record_(record), rows_(std::move(rows)) {
    for (const PropertySpec& row : rows_) {
        if (*row.field == '\0') continue;
        const FieldSpec* first = record_.Find(row.field);
        if (first == nullptr)
            throw std::logic_error(std::string("no record field for ") + row.name);
        // Each field an index picks is one of the record's, of the first one's kind.
        for (std::size_t index = 2; index <= row.count; ++index) {
            const FieldSpec* field = Element(*first, index);
            if (field == nullptr || field->kind != first->kind ||
                field->textSize != first->textSize)
                throw std::logic_error(std::string("no record field for ") + row.name + " " +
                                       std::to_string(index));
        }
    }
}

const FieldSpec* PropertyTable::Element(const FieldSpec& first, std::size_t index) const {
    const std::size_t offset = first.offset + (index - 1) * first.Width();
    for (const FieldSpec& field : record_.fields)
        if (field.offset == offset) return &field;
    return nullptr;
}

const PropertySpec* PropertyTable::ByDispid(platform::com::DispId dispid) const {
    for (const PropertySpec& row : rows_)
        if (row.dispid == dispid) return &row;
    return nullptr;
}

const PropertySpec* PropertyTable::ByName(const std::string& name) const {
    for (const PropertySpec& row : rows_)
        if (name == row.name) return &row;
    return nullptr;
}

const PropertySpec* PropertyTable::ByReport(std::uint16_t command) const {
    if (command == 0) return nullptr;
    for (const PropertySpec& row : rows_)
        if (row.report == command) return &row;
    return nullptr;
}

const PropertySpec* PropertyTable::ByOrdinal(TANDUServeLib::EPropertyOrd ordinal) const {
    for (const PropertySpec& row : rows_)
        if (row.ordinal == ordinal && row.command != 0) return &row;
    return nullptr;
}

const FieldSpec& PropertyTable::FieldOf(const PropertySpec& row) const {
    return *record_.Find(row.field);
}

const FieldSpec& PropertyTable::FieldOf(const PropertySpec& row, int index) const {
    if (index <= 1) return FieldOf(row);
    return *Element(FieldOf(row), static_cast<std::size_t>(index));
}

PutCheck PropertyTable::Check(const PropertySpec& row, double value, const std::uint8_t* record,
                              std::uint8_t deviceType) const {
    return Check(row, value, record, deviceType, ValueRule::Any());
}

PutCheck PropertyTable::Check(const PropertySpec& row, double value, const std::uint8_t* record,
                              std::uint8_t deviceType, const ValueRule& extra, int index) const {
    const FieldSpec& field = FieldOf(row, index);
    const ValueRule& fieldRule = field.RuleFor(deviceType);
    PutCheck result;
    result.message = UnsendableText(row);
    if (!result.message.empty()) return result;
    if (row.toggle) {
        // On/off members name their own range (0..2); 2 becomes the inverse.
        std::int64_t raw = 0;
        if (!ScaleValue(value, 1, Rounding::Truncate, raw) || raw < 0 || raw > 2) {
            result.message = RefusalText(row, 0, 2);
            return result;
        }
        result.stored = ResolveToggle(raw, RecordCodec::Read(field, record));
        result.accepted = true;
        return result;
    }
    std::int64_t stored = 0;
    if (!ScaleValue(value, row.scale, row.rounding, stored) || !row.putRule.Accepts(stored) ||
        !fieldRule.Accepts(stored) || !extra.Accepts(stored)) {
        result.message = AllowedText(row, {&row.putRule, &fieldRule, &extra});
        return result;
    }
    result.accepted = true;
    result.stored = stored;
    return result;
}

std::int64_t PropertyTable::Reported(const PropertySpec& row, std::int64_t raw,
                                     const std::uint8_t* record) const {
    const FieldSpec& field = FieldOf(row);
    const std::int64_t value = RecordCodec::Cut(field.kind, raw);
    if (row.toggle) return ResolveToggle(value, RecordCodec::Read(field, record));
    return value;
}

double PropertyTable::Get(const PropertySpec& row, const std::uint8_t* record, int index) const {
    return static_cast<double>(RecordCodec::Read(FieldOf(row, index), record)) / row.scale;
}

}  // namespace rows
