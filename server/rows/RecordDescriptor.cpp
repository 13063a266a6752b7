/*
 * Describes record fields as data and answers what is asked of them: how wide a field is, which
 * rule and default it has on a device, and whether a record's layout holds together. An entry for
 * the device type comes before the field's general one. No record bytes are read or written here.
 */
#include "server/rows/RecordDescriptor.h"

#include <algorithm>

namespace rows {

// Text takes its width from `textSize`; a kind outside the enum gives 0, which IsWellFormed turns
// down.
std::size_t FieldWidth(FieldKind kind, std::size_t textSize) {
    switch (kind) {
        case FieldKind::U8:
        case FieldKind::S8:
            return 1;
        case FieldKind::S16:
        case FieldKind::U16:
            return 2;
        case FieldKind::U32:
        case FieldKind::S32:
            return 4;
        case FieldKind::Text:
            return textSize;
    }
    return 0;
}

FieldSpec NumberField(const char* name, std::size_t offset, FieldKind kind, std::int64_t value,
                      ValueRule valid) {
    return {.name = name,
            .offset = offset,
            .kind = kind,
            .defaultValue = value,
            .valid = std::move(valid)};
}

FieldSpec TextField(const char* name, std::size_t offset, std::size_t size, const char* value) {
    return {.name = name,
            .offset = offset,
            .kind = FieldKind::Text,
            .textSize = size,
            .defaultText = value};
}

FieldSpec LabelField(const char* value) {
    // 33 bytes hold 32 characters and the terminator, at offsets 4 to 36.
    FieldSpec field = TextField("Name", 4, 33, value);
    field.labelRule = true;
    return field;
}

FieldSpec FreeTextField(const char* name, std::size_t offset, std::size_t size) {
    FieldSpec field = TextField(name, offset, size);
    field.unchecked = true;
    return field;
}

bool ValueRule::Accepts(std::int64_t value) const {
    if (any) return true;
    // A list decides alone: once `oneOf` has an entry, `min`, `max` and `zeroToo` are not looked
    // at.
    if (!oneOf.empty()) return std::find(oneOf.begin(), oneOf.end(), value) != oneOf.end();
    if (zeroToo && value == 0) return true;
    return value >= min && value <= max;
}

std::int64_t ValueRule::Lowest() const {
    if (!oneOf.empty()) return *std::min_element(oneOf.begin(), oneOf.end());
    // For RangeOrZero(5, 10) this gives 0, although 1 to 4 are refused.
    return zeroToo ? std::min<std::int64_t>(0, min) : min;
}

std::int64_t ValueRule::Highest() const {
    if (!oneOf.empty()) return *std::max_element(oneOf.begin(), oneOf.end());
    return zeroToo ? std::max<std::int64_t>(0, max) : max;
}

const ValueRule& FieldSpec::RuleFor(std::uint8_t deviceType) const {
    for (const DeviceRule& rule : validByDevice)
        if (rule.deviceType == deviceType) return rule.rule;
    return valid;
}

std::int64_t FieldSpec::DefaultFor(std::uint8_t deviceType, int channel) const {
    // A channel function decides first; device defaults are then not searched.
    if (defaultForChannel != nullptr) return defaultForChannel(channel);
    for (const DeviceDefault& value : defaultByDevice)
        if (value.deviceType == deviceType) return value.value;
    return defaultValue;
}

// The pointer leads into `fields` and lasts only until that vector changes.
const FieldSpec* RecordDescriptor::Find(const std::string& fieldName) const {
    for (const FieldSpec& field : fields)
        if (fieldName == field.name) return &field;
    return nullptr;
}

bool RecordDescriptor::IsWellFormed() const {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const FieldSpec& field : fields) {
        if (field.Width() == 0 || field.offset + field.Width() > size) return false;
        spans.emplace_back(field.offset, field.offset + field.Width());
    }
    // Once sorted by start, each span need only be compared with the one before it. Ends are
    // exclusive, so 0..4 and 4..8 may touch.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return false;
    return true;
}

}  // namespace rows
