#pragma once

#include "platform/widgets/TextFit.h"

class QWidget;

namespace controls {

using platform::widgets::FitFont;
using platform::widgets::kSmallestFitPixels;
using platform::widgets::TextFits;

// Gives every visible label (plain text on one line) and check box under `top` whose
// caption is wider than the room it was laid out with a font made smaller until it
// fits. True when any font changed (the layout may then hand out other widths).
bool FitCaptions(QWidget& top);

}  // namespace controls
