#include "program/dialogs/controls/MinMaxSliderScale.h"

#include <algorithm>
#include <cmath>

#include "program/dialogs/controls/ControlMath.h"

namespace controls {

int MinMaxSliderScale::ValueToPixel(double value) const {
    const double range = max_ - min_;
    if (range == 0.0 || !std::isfinite(value)) return start_;
    const double pixel = start_ + (end_ - start_) * std::fabs((value - min_) / range);
    // Far outside the scale the pixel would not fit an int.
    return static_cast<int>(std::clamp(RoundHalfEven(pixel), -1.0e6, 1.0e6));
}

double MinMaxSliderScale::PixelToValue(int pixel) const {
    if (end_ == start_ || max_ == min_) return min_;
    const double value =
        min_ + (max_ - min_) * static_cast<double>(pixel - start_) / (end_ - start_);
    return std::clamp(value, std::min(min_, max_), std::max(min_, max_));
}

}  // namespace controls
