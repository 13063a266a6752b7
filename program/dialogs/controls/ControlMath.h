#pragma once

#include <string>

#include "program/shell/Rounding.h"

// Rounding and number texts shared by the controls' rules; no Qt here, so the rules
// are tested by tables alone.
namespace controls {

using shell::RoundHalfEven;
using shell::RoundToStep;

// `value` in fixed notation with `decimals` decimals (0 to 15) and `separator` as
// the decimal separator. A value that shows as zero never carries a minus sign.
std::u16string FormatFixed(double value, int decimals, char16_t separator = u'.');

// Blanks (space, tab and the other characters up to 32) cut from both ends.
std::u16string TrimBlanks(const std::u16string& text);

}  // namespace controls
