/*
 * Converts a stored field value to text, integer or floating point on request, with null giving
 * the empty or zero value.
 */
#include "program/data/FieldValue.h"

#include <charconv>
#include <cmath>

#include "program/data/DatabaseError.h"

namespace data {
namespace {

template <typename Number>
Number parse(const std::string& text, const char* what) {
    Number number{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // The whole text must be used up: "12a" fails at the "a", and " 12" fails too because
    // from_chars skips no blanks.
    if (error != std::errc{} || stop != end) {
        throw DatabaseError("'" + text + "' is not a valid " + what + ".");
    }
    return number;
}

}  // namespace

std::string FieldValue::asText() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    if (const auto* whole = std::get_if<std::int64_t>(&value_)) return std::to_string(*whole);
    if (const auto* real = std::get_if<double>(&value_)) {
        char buffer[32];
        // Writes the shortest text that reads back as the same double, which fits in 32
        // characters.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *real);
        return std::string(buffer, result.ptr);
    }
    return {};
}

std::int64_t FieldValue::asInteger() const {
    if (const auto* whole = std::get_if<std::int64_t>(&value_)) return *whole;
    if (const auto* real = std::get_if<double>(&value_)) {
        // The limit lies just under 2^63, about 9.22e18, beyond which llround has no defined
        // result.
        if (!std::isfinite(*real) || std::fabs(*real) >= 9.2e18) {
            throw DatabaseError("'" + asText() + "' is not a valid integer.");
        }
        // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, while the text "2.5"
        // throws below.
        return std::llround(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value_)) {
        return parse<std::int64_t>(*text, "integer");
    }
    return 0;
}

double FieldValue::asFloat() const {
    if (const auto* real = std::get_if<double>(&value_)) return *real;
    if (const auto* whole = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*whole);
    if (const auto* text = std::get_if<std::string>(&value_)) {
        return parse<double>(*text, "floating point value");
    }
    return 0.0;
}

}  // namespace data
