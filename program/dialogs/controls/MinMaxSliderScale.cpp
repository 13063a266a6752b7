#include "program/dialogs/controls/MinMaxSliderScale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "program/dialogs/controls/ControlMath.h"

namespace controls {

// In long double: the distance between ends far apart need not fit a double.
int MinMaxSliderScale::ValueToPixel(double value) const {
    const long double range = static_cast<long double>(max_) - min_;
    if (range == 0.0L || !std::isfinite(value)) return start_;
    const long double pixel =
        start_ + (end_ - start_) * std::fabs((static_cast<long double>(value) - min_) / range);
    if (!std::isfinite(pixel)) return start_;
    // Far outside the scale the pixel would not fit an int.
    return static_cast<int>(RoundHalfEven(static_cast<double>(std::clamp(pixel, -1.0e6L, 1.0e6L))));
}

double MinMaxSliderScale::PixelToValue(int pixel) const {
    if (end_ == start_ || max_ == min_) return min_;
    const long double value = min_ + (static_cast<long double>(max_) - min_) *
                                         static_cast<long double>(pixel - start_) / (end_ - start_);
    if (std::isnan(value)) return min_;
    return std::clamp(static_cast<double>(std::clamp<long double>(value, -DBL_MAX, DBL_MAX)),
                      std::min(min_, max_), std::max(min_, max_));
}

}  // namespace controls
