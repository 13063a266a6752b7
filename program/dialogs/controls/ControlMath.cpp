/*
 * Formats numbers as UTF-16 text with a chosen decimal separator, and cuts blanks off both ends of
 * a text. Neither function keeps state.
 */
#include "program/dialogs/controls/ControlMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace controls {

std::u16string FormatFixed(double value, int decimals, char16_t separator) {
    decimals = std::clamp(decimals, 0, 15);
    if (!std::isfinite(value)) value = 0.0;
    // Room for the longest result: the largest double has 309 digits before the point, and sign,
    // point, 15 decimals and terminator bring it to 327.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::u16string text;
    bool allZero = true;
    for (const char* c = buffer; *c != '\0'; ++c) {
        if (*c >= '1' && *c <= '9') allZero = false;
        text.push_back(*c == '.' ? separator : static_cast<char16_t>(*c));
    }
    // -0.0 or a residue like -1e-17 is shown as the zero it reads as.
    if (allZero && !text.empty() && text.front() == u'-') text.erase(0, 1);
    return text;
}

std::u16string TrimBlanks(const std::u16string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] <= u' ') ++first;
    while (last > first && text[last - 1] <= u' ') --last;
    // A text of blanks alone leaves first equal to last, which gives an empty text.
    return text.substr(first, last - first);
}

}  // namespace controls
