#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// A settings record described as data: its name, size and per field the offset,
// width, kind, default, valid values per device type and whether the field travels
// swapped. One codec (RecordCodec.h) gives every record its defaults, its check, its
// byte-order conversion and its comparison from the description alone.
namespace rows {

enum class FieldKind : std::uint8_t { U8, S8, S16, U16, U32, S32, Text };

std::size_t FieldWidth(FieldKind kind, std::size_t textSize);

// The values a field accepts: any value, a closed range (optionally with 0 as well),
// or a list of values.
struct ValueRule {
    bool any = true;
    std::int64_t min = 0;
    std::int64_t max = 0;
    bool zeroToo = false;
    std::vector<std::int64_t> oneOf{};

    bool Accepts(std::int64_t value) const;
    // The smallest and largest accepted value (for messages and intersections).
    std::int64_t Lowest() const;
    std::int64_t Highest() const;

    static ValueRule Any() { return ValueRule{}; }
    static ValueRule Range(std::int64_t lo, std::int64_t hi) { return {false, lo, hi, false, {}}; }
    static ValueRule RangeOrZero(std::int64_t lo, std::int64_t hi) {
        return {false, lo, hi, true, {}};
    }
    static ValueRule OneOf(std::initializer_list<std::int64_t> values) {
        return {false, 0, 0, false, values};
    }
};

// A field's rule or default that differs on one device type.
struct DeviceRule {
    std::uint8_t deviceType;
    ValueRule rule;
};
struct DeviceDefault {
    std::uint8_t deviceType;
    std::int64_t value;
};

struct FieldSpec {
    const char* name = "";
    std::size_t offset = 0;
    FieldKind kind = FieldKind::U8;
    std::size_t textSize = 0;  // Text: the field's bytes, terminator included
    std::int64_t defaultValue = 0;
    // Text default, formatted with the channel as an unsigned 8-bit number.
    const char* defaultText = nullptr;
    // A default that depends on the channel; wins over defaultValue.
    std::int64_t (*defaultForChannel)(int channel) = nullptr;
    std::vector<DeviceDefault> defaultByDevice{};
    ValueRule valid{};
    std::vector<DeviceRule> validByDevice{};
    // Text fields: the label rule applies (letters, digits, hyphens and blanks).
    bool labelRule = false;
    // Text fields: a rule of the record's own for the terminated text (a unit's name).
    bool (*textRule)(const char* text) = nullptr;
    // Not examined by the record check at all (free texts).
    bool unchecked = false;
    // Multi-byte numbers travel in network order; false leaves the field as it is.
    bool swapped = true;

    std::size_t Width() const { return FieldWidth(kind, textSize); }
    const ValueRule& RuleFor(std::uint8_t deviceType) const;
    std::int64_t DefaultFor(std::uint8_t deviceType, int channel) const;
};

// The fields most records are made of: a number with its default and its valid values,
// a text of `size` bytes (terminator included), and the block's label, "Name" at offset
// 4 in 33 bytes under the label rule.
FieldSpec NumberField(const char* name, std::size_t offset, FieldKind kind, std::int64_t value,
                      ValueRule valid);
FieldSpec TextField(const char* name, std::size_t offset, std::size_t size,
                    const char* value = nullptr);
FieldSpec LabelField(const char* value = nullptr);
// A text the record check does not examine (a device's maker and model).
FieldSpec FreeTextField(const char* name, std::size_t offset, std::size_t size);

struct RecordDescriptor {
    const char* name = "";
    std::size_t size = 0;
    std::vector<FieldSpec> fields;

    // The field of that name; null when the record has none.
    const FieldSpec* Find(const std::string& fieldName) const;
    // True when the fields lie inside the record without overlapping.
    bool IsWellFormed() const;
};

}  // namespace rows
