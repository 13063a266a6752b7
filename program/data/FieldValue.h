#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace data {

// One value of a table field: null, a whole number, a floating-point number or a
// UTF-8 text. Booleans are stored as the numbers 0 and 1.
class FieldValue {
  public:
    FieldValue() = default;
    FieldValue(std::int64_t value) : value_(value) {}
    FieldValue(int value) : value_(std::int64_t{value}) {}
    FieldValue(double value) : value_(value) {}
    FieldValue(bool value) : value_(std::int64_t{value ? 1 : 0}) {}
    FieldValue(std::string value) : value_(std::move(value)) {}
    FieldValue(const char* value) : value_(std::string(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(value_); }
    bool isFloat() const { return std::holds_alternative<double>(value_); }
    bool isText() const { return std::holds_alternative<std::string>(value_); }

    // Null reads as "" and 0. A text that is no number throws DatabaseError.
    std::string asText() const;
    std::int64_t asInteger() const;
    double asFloat() const;
    bool asBoolean() const { return asInteger() != 0; }

    friend bool operator==(const FieldValue&, const FieldValue&) = default;

  private:
    std::variant<std::monostate, std::int64_t, double, std::string> value_;
};

}  // namespace data
