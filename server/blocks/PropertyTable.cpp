/*
 * Links the properties a caller sees to fields of a raw record. A put goes through Check, which
 * scales the value to the stored integer and tests it against the rules or, on refusal, builds the
 * message; Get divides the stored integer by the same scale. Reported fits a value from the unit
 * to its field. Check and Reported leave the record unchanged, so storing the result is up to the
 * caller.
 */
#include "server/blocks/PropertyTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "server/blocks/RecordCodec.h"

namespace blocks {

namespace {

constexpr double kLargest = 4294967296.0 * 256.0;  // well beyond every field, far from wrapping

// Wraps a raw value to the field's width and sign: 300 becomes 44 in a U8, and 65535 becomes -1 in
// an S16.
std::int64_t CutToField(const FieldSpec& field, std::int64_t raw) {
    switch (field.kind) {
        case FieldKind::U8:
            return static_cast<std::uint8_t>(raw);
        case FieldKind::S8:
            return static_cast<std::int8_t>(raw);
        case FieldKind::S16:
            return static_cast<std::int16_t>(raw);
        case FieldKind::U16:
            return static_cast<std::uint16_t>(raw);
        case FieldKind::U32:
            return static_cast<std::uint32_t>(raw);
        case FieldKind::Text:
            return 0;
    }
    return raw;
}

// The bounds a message names: the tightest of the rules' non-zero ranges.
void Bounds(const std::vector<const ValueRule*>& rules, std::int64_t& lo, std::int64_t& hi) {
    lo = INT64_MIN;
    hi = INT64_MAX;
    for (const ValueRule* rule : rules) {
        if (rule->any) continue;
        // A plain range that also takes zero gives its own minimum here: for 100 to 2000 or zero
        // the message says 100, not 0.
        const bool zeroOnlyExtra = rule->oneOf.empty() && rule->zeroToo && rule->min > 0;
        lo = std::max(lo, zeroOnlyExtra ? rule->min : rule->Lowest());
        hi = std::min(hi, rule->Highest());
    }
}

}  // namespace

// On false, out is left untouched, so callers test the result before they use it.
bool ScaleValue(double value, int scale, Rounding rounding, std::int64_t& out) {
    if (!std::isfinite(value)) return false;
    const double scaled = value * scale;
    // Converting a double that does not fit an integer is undefined, so the limit is tested before
    // the casts.
    if (scaled > kLargest || scaled < -kLargest) return false;
    switch (rounding) {
        case Rounding::HalfAwayFromZero:
            out = static_cast<std::int64_t>(std::round(scaled));
            break;
        case Rounding::AddHalf:
            // The cast cuts toward zero, so halves and negatives differ from std::round: -2.7
            // gives -2 here and -3 there.
            out = static_cast<std::int64_t>(scaled + 0.5);
            break;
        case Rounding::Truncate:
            out = static_cast<std::int64_t>(scaled);
            break;
    }
    return true;
}

// The bounds come in stored units and are divided by the scale: -3000 at scale 100 is shown as
// -30. A row without a message gives an empty text. For the two ranged forms the message is a
// printf pattern and must take two doubles or two ints to match.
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
    // A misspelt field name fails at construction, not at the first access. An empty field name is
    // let through, for a row with no record field.
    for (const PropertySpec& row : rows_)
        if (*row.field != '\0' && record_.Find(row.field) == nullptr)
            throw std::logic_error(std::string("no record field for ") + row.name);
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
    // Command 0 finds nothing, even where a row's report is 0.
    if (command == 0) return nullptr;
    for (const PropertySpec& row : rows_)
        if (row.report == command) return &row;
    return nullptr;
}

const PropertySpec* PropertyTable::ByOrdinal(TANDUServeLib::EPropertyOrd ordinal) const {
    // Rows with command 0 are passed over, so a later row with the same ordinal can be the one
    // found.
    for (const PropertySpec& row : rows_)
        if (row.ordinal == ordinal && row.command != 0) return &row;
    return nullptr;
}

const FieldSpec& PropertyTable::FieldOf(const PropertySpec& row) const {
    // Relies on the constructor's check and must not be called for a row whose field name is
    // empty.
    return *record_.Find(row.field);
}

PutCheck PropertyTable::Check(const PropertySpec& row, double value, const std::uint8_t* record,
                              std::uint8_t deviceType) const {
    return Check(row, value, record, deviceType, ValueRule::Any());
}

// A value must pass the row's rule, the field's rule for the device type and the extra rule.
// Toggle rows use neither of the three: they have a range of their own, and they alone read the
// record.
PutCheck PropertyTable::Check(const PropertySpec& row, double value, const std::uint8_t* record,
                              std::uint8_t deviceType, const ValueRule& extra) const {
    const FieldSpec& field = FieldOf(row);
    const ValueRule& fieldRule = field.RuleFor(deviceType);
    PutCheck result;
    if (row.toggle) {
        // On/off members name their own range (0..2); 2 becomes the inverse.
        std::int64_t raw = 0;
        // Truncation comes before the range test, so 2.9 counts as 2 and -0.5 as 0.
        if (!ScaleValue(value, 1, Rounding::Truncate, raw) || raw < 0 || raw > 2) {
            result.message = RefusalText(row, 0, 2);
            return result;
        }
        result.stored = ResolveToggle(raw, RecordCodec::Read(field, record));
        result.accepted = true;
        return result;
    }
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    // The message names the overlap of the rules: -3000 to 9000 with -2500 to 2500 gives -2500 to
    // 2500.
    Bounds({&row.putRule, &fieldRule, &extra}, lo, hi);
    std::int64_t stored = 0;
    // ScaleValue must stay first: the rules look at stored, which has its value only after a
    // successful scaling.
    if (!ScaleValue(value, row.scale, row.rounding, stored) || !row.putRule.Accepts(stored) ||
        !fieldRule.Accepts(stored) || !extra.Accepts(stored)) {
        result.message = RefusalText(row, lo, hi);
        return result;
    }
    result.accepted = true;
    result.stored = stored;
    return result;
}

// The raw value is cut to the field before a toggle is resolved, so the inverse is worked out from
// the value the field can hold.
std::int64_t PropertyTable::Reported(const PropertySpec& row, std::int64_t raw,
                                     const std::uint8_t* record) const {
    const FieldSpec& field = FieldOf(row);
    const std::int64_t value = CutToField(field, raw);
    if (row.toggle) return ResolveToggle(value, RecordCodec::Read(field, record));
    return value;
}

double PropertyTable::Get(const PropertySpec& row, const std::uint8_t* record) const {
    return static_cast<double>(RecordCodec::Read(FieldOf(row), record)) / row.scale;
}

}  // namespace blocks
