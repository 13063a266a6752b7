/*
 * Turns requested numbers and typed text into the value of a spin field and back. SetValue is the
 * central path: changed limits and switching IncOnly on run the stored value through it again, so
 * they all meet the same limits, rounding and empty-value rules. ReadText only interprets a text
 * and Text only formats the value; neither stores anything. The empty value is an ordinary number
 * below the minimum, so the code tells it apart by comparing with min_.
 */
#include "program/dialogs/controls/SpinEditRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "program/dialogs/controls/ControlMath.h"

namespace controls {
namespace {

// Covers ASCII and the Latin-1 capitals, whose small letters lie 32 higher: 0xC4 becomes 0xE4.
// 0xD7 is the multiplication sign and has no small form. Other characters compare exactly.
char16_t foldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}

bool equalsIgnoringCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return foldCase(x) == foldCase(y); });
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A real number as the user writes it: sign, digits, the decimal separator, digits,
// an exponent; blanks around it are ignored. Nothing else.
std::optional<double> parseNumber(const std::u16string& raw, char16_t separator) {
    const std::u16string text = TrimBlanks(raw);
    // The number is rebuilt in the form from_chars reads: a point whatever the separator is, and
    // no leading plus, which from_chars refuses. With a comma as separator "+2,5" becomes "2.5".
    std::string ascii;
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t count = 0;
        while (i < text.size() && isDigit(text[i])) {
            ascii.push_back(static_cast<char>(text[i]));
            ++i;
            ++count;
        }
        return count;
    };
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') ascii.push_back('-');
        ++i;
    }
    // Digits on both sides of the separator count together, so ".5" and "5." pass while a lone
    // separator fails.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == separator) {
        ascii.push_back('.');
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            ascii.push_back(static_cast<char>(text[i]));
            ++i;
        }
        if (digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // An exponent too large for a double, as in "1e999", ends here as no number.
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The order matters: limits first, then rounding, then the check for the empty value, and the
// comparison last, so that a request which ends on the current value reports no change. A NaN or
// an infinite result leaves the value as it was but still asks for the rewrite.
SpinEditRules::Outcome SpinEditRules::SetValue(double requested) {
    if (std::isnan(requested)) return {true, false};
    double v = requested;
    bool empty = false;
    if (Limited()) {
        if (v > max_) v = max_;
        if (v < min_) {
            // With limits 0 to 10 and increment 1, a request of -5 gives -1, the empty value, in a
            // nullable field and 0 in any other.
            if (nullable_) {
                v = EmptyValue();
                empty = true;
            } else {
                v = min_;
            }
        }
    }
    // The empty value skips the rounding, which would see it below the minimum and pull it back to
    // a multiple inside the limits.
    if (incOnly_ && increment_ != 0.0 && !empty) v = roundToIncrement(v);
    // This also acts without limits: min_ is 0 then, so in a nullable field a negative value
    // becomes the empty one.
    if (nullable_ && v < min_) v = EmptyValue();
    if (!std::isfinite(v)) return {true, false};
    if (v == value_) return {true, false};
    value_ = v;
    return {true, true};
}

double SpinEditRules::roundToIncrement(double value) const {
    double rounded = roundToStepDecimals(RoundToStep(increment_, value));
    if (!Limited()) return rounded;
    // The nearest multiple may lie outside the limits; then the nearest one inside
    // is taken, when there is one.
    const double step = std::fabs(increment_);
    if (rounded > max_) {
        // With step 3 and maximum 11, the value 11 rounds to 12 and is brought back to 9. The 1e-9
        // makes up for binary division: 0.3 / 0.1 comes out just under 3, and a plain floor would
        // lose the last step. The minimum is handled the same way with ceil.
        const double inside = roundToStepDecimals(step * std::floor(max_ / step + 1e-9));
        if (inside <= max_ && inside >= min_) rounded = inside;
    } else if (rounded < min_) {
        const double inside = roundToStepDecimals(step * std::ceil(min_ / step - 1e-9));
        if (inside >= min_ && inside <= max_) rounded = inside;
    }
    return rounded;
}

// An increment such as 0.1 leaves a binary residue; the value keeps no more
// decimals than the increment has. Not the field's Precision: with fewer decimals
// shown than the step has, 2.5 would become 2 and the arrows could not leave it.
double SpinEditRules::roundToStepDecimals(double value) const {
    const double step = std::fabs(increment_);
    double scale = 1.0;
    // Looks for the smallest power of ten that makes the step whole: 0.25 gives 2.5, then 25, so
    // values keep two decimals. The tolerance is relative to the scaled step.
    for (int decimals = 0; decimals <= 15; ++decimals, scale *= 10.0) {
        const double scaled = step * scale;
        const double whole = std::round(scaled);
        if (whole != 0.0 && std::fabs(scaled - whole) <= 1e-9 * scaled) {
            const double shifted = value * scale;
            // Near this size a double has no room left for a fraction, so there is nothing to
            // round off.
            if (!std::isfinite(shifted) || std::fabs(shifted) > 9.0e15) return value;
            return RoundHalfEven(shifted) / scale;
        }
    }
    // No short decimal form (a third, say): no residue to take off.
    return value;
}

// The default Outcome says that nothing changed and no rewrite is needed. Otherwise the stored
// value is judged by the new limit: raising the minimum from 0 to 5 turns 3 into 5, or into the
// empty value when the field is nullable.
SpinEditRules::Outcome SpinEditRules::SetMinValue(double value) {
    if (value == min_ || std::isnan(value)) return {};
    min_ = value;
    return SetValue(value_);
}

SpinEditRules::Outcome SpinEditRules::SetMaxValue(double value) {
    if (value == max_ || std::isnan(value)) return {};
    max_ = value;
    return SetValue(value_);
}

SpinEditRules::Outcome SpinEditRules::SetIncOnly(bool on) {
    if (on == incOnly_) return {};
    incOnly_ = on;
    if (!on) return {};
    return SetValue(value_);
}

// The current value is not rounded to the new step here; that waits until the value is next set
// with IncOnly on.
void SpinEditRules::SetIncrement(double value) {
    if (std::isnan(value)) return;
    increment_ = value == 0.0 ? 1.0 : value;
}

bool SpinEditRules::SetPrecision(int decimals) {
    if (decimals == precision_) return false;
    precision_ = decimals;
    return true;
}

bool SpinEditRules::SetUnitText(const std::u16string& text) {
    if (text == unitText_) return false;
    unitText_ = text;
    return true;
}

bool SpinEditRules::SetUnitTextAlignment(TUnitTextAlignment alignment) {
    if (alignment == alignment_) return false;
    alignment_ = alignment;
    return true;
}

bool SpinEditRules::SetNullable(bool on) {
    if (on == nullable_) return false;
    nullable_ = on;
    return true;
}

std::u16string SpinEditRules::Text(char16_t separator) const {
    if (nullable_ && value_ < min_) return {};
    const std::u16string number = FormatFixed(value_, precision_, separator);
    // The alignment names the side of the number, not of the unit: utaLeft puts the unit text
    // after it.
    return alignment_ == utaLeft ? number + unitText_ : unitText_ + number;
}

SpinEditRules::Reading SpinEditRules::ReadText(const std::u16string& text,
                                               char16_t separator) const {
    std::u16string rest = TrimBlanks(text);
    if (rest.empty()) return {nullable_ ? EmptyValue() : value_, false};
    const std::u16string unit = TrimBlanks(unitText_);
    const std::size_t n = unit.size();
    if (n > 0 && rest.size() >= n) {
        // The unit is optional, so "5", "5 dB" and "5DB" all read as 5 with the unit text " dB". A
        // blank left before the unit is trimmed by parseNumber. The unit alone leaves nothing to
        // parse and is marked failed.
        if (alignment_ == utaLeft && equalsIgnoringCase(rest.substr(rest.size() - n), unit)) {
            rest.erase(rest.size() - n);
        } else if (alignment_ == utaRight && equalsIgnoringCase(rest.substr(0, n), unit)) {
            rest.erase(0, n);
        }
    }
    const std::optional<double> number = parseNumber(rest, separator);
    if (!number) return {value_, true};
    return {*number, false};
}

bool SpinEditRules::AcceptsChar(char16_t ch, const std::u16string& text, int selectionStart,
                                int selectionLength, char16_t separator) {
    if (ch == u'\r') return false;
    // DEL is what the Delete key carries under X11 and Wayland; the edit deletes.
    if (ch < 32 || ch == 0x7F || isDigit(ch)) return true;
    // Characters inside the selection do not count, since the typed one replaces them: a separator
    // is accepted over a fully selected "1.5" but not beside it.
    const auto heldOutsideSelection = [&](auto matches) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int at = static_cast<int>(i);
            const bool selected = at >= selectionStart && at < selectionStart + selectionLength;
            if (matches(text[i]) && !selected) return true;
        }
        return false;
    };
    if (ch == separator) {
        return !heldOutsideSelection([&](char16_t c) { return c == separator; });
    }
    if (ch == u'+' || ch == u'-') {
        if (selectionStart != 0) return false;
        return !heldOutsideSelection([](char16_t c) { return c == u'+' || c == u'-'; });
    }
    // Everything else is refused, the letter "e" included, although parseNumber reads an exponent
    // in a text.
    return false;
}

// With the unit " dB" a text of 6 characters gives {0, 3} for utaLeft and {3, 3} for utaRight. The
// bounds keep a text shorter than the unit from giving a negative length or a start past its end.
std::pair<int, int> SpinEditRules::NumberPart(int length) const {
    const int unit = static_cast<int>(unitText_.size());
    const int number = std::max(0, length - unit);
    if (alignment_ == utaLeft) return {0, number};
    return {std::min(unit, length), number};
}

}  // namespace controls
