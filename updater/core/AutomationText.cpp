/*
 * Turns attribute text into 32-bit integers and switches. Both entry points trim the text and pass
 * it to readNumber, which checks its shape before converting it; the switch reader tries its two
 * words first. Failures come back as result codes, and the caller's value is written only on
 * success.
 */
#include "updater/core/AutomationText.h"

#include <charconv>
#include <cmath>

namespace updater {
namespace {

using platform::com::HRESULT;

// The result is a view into the caller's characters and lives no longer than they do. Text of
// white space alone becomes empty, which isNumber refuses for want of a digit.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// [sign] digits [. digits] [e [sign] digits], with a digit before or after the point.
bool isNumber(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    }
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and "+"
    // do not.
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponentDigits = 0;
        while (at < text.size() && isDigit(text[at])) ++at, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    // Anything left over refuses the whole text: "12px" stops at the "p".
    return at == text.size();
}

// Roughly the power of ten of a number that passed isNumber (and is not zero):
// positive for large numbers, negative for small ones.
long long decimalOrder(std::string_view text) {
    const std::size_t exponentAt = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, exponentAt);
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view digits = text.substr(exponentAt + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            digits.remove_prefix(1);
        }
        for (char c : digits) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 1000000) break;  // far beyond any double either way
        }
        if (negative) exponent = -exponent;
    }
    const std::size_t point = mantissa.find('.');
    const std::size_t integerEnd = point == std::string_view::npos ? mantissa.size() : point;
    // The place of the first non-zero digit relative to the point: "250" gives 2 and "0.004" gives
    // -3. The exponent is added to it, so "1e400" comes to 400 and "0.001e-400" to -403.
    long long position = 0;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (!isDigit(mantissa[i])) continue;
        if (mantissa[i] != '0') {
            position = i < integerEnd ? static_cast<long long>(integerEnd - i) - 1
                                      : -static_cast<long long>(i - integerEnd);
            break;
        }
    }
    return position + exponent;
}

HRESULT readNumber(std::string_view text, double& value) {
    // from_chars alone would accept "inf" and "nan", so the shape is settled first.
    if (!isNumber(text)) return platform::com::DISP_E_TYPEMISMATCH;
    // from_chars takes no leading plus.
    if (text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large to hold is an overflow; too small to hold is zero.
        if (decimalOrder(text) > 0) return platform::com::DISP_E_OVERFLOW;
        // from_chars leaves its output untouched when the result is out of range, so the zero has
        // to be set here.
        value = 0.0;
        return platform::com::S_OK;
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        return platform::com::DISP_E_TYPEMISMATCH;
    }
    return platform::com::S_OK;
}

// Only `text` is folded to lower case, so `word` must be given in lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace

HRESULT TextToInt32(std::string_view text, std::int32_t& value) {
    double number = 0.0;
    const HRESULT result = readNumber(trimmed(text), number);
    if (result != platform::com::S_OK) return result;
    // Ties go to the even neighbour, as the automation conversion rounds.
    const double rounded =
        number - std::floor(number) == 0.5 ? 2.0 * std::round(number / 2.0) : std::round(number);
    // Tested after rounding and before the cast, which is undefined for a double outside the
    // range. 2147483647.4 still fits; 2147483647.5 rounds up to 2147483648 and overflows.
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return platform::com::DISP_E_OVERFLOW;
    value = static_cast<std::int32_t>(rounded);
    return platform::com::S_OK;
}

HRESULT TextToBool(std::string_view text, bool& value) {
    text = trimmed(text);
    if (equalsIgnoringCase(text, "true")) {
        value = true;
        return platform::com::S_OK;
    }
    if (equalsIgnoringCase(text, "false")) {
        value = false;
        return platform::com::S_OK;
    }
    double number = 0.0;
    const HRESULT result = readNumber(text, number);
    if (result == platform::com::DISP_E_OVERFLOW) {
        value = true;  // a huge number is still not zero
        return platform::com::S_OK;
    }
    if (result != platform::com::S_OK) return result;
    // No rounding here: "0.4" is true although TextToInt32 makes it 0. "1e-400" is false, since
    // readNumber turns it into zero.
    value = number != 0.0;
    return platform::com::S_OK;
}

}  // namespace updater
