/*
 * Keeps the slider's numbers: the range, the main position, the two band values, their steps and
 * the part the keys act on. Setters return false for a value they refuse or already hold, and true
 * once they take it, even if rounding or clamping changes it. StepSelected goes through the same
 * setters, so key steps obey the same limits.
 */
#include "program/dialogs/controls/MinMaxSliderPositions.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "program/dialogs/controls/ControlMath.h"

namespace controls {

bool MinMaxSliderPositions::SetPosition(double value) {
    if (value == position_ || std::isnan(value)) return false;
    // Clamping comes after rounding, so a step that overshoots the range still ends exactly on its
    // limit.
    position_ = std::clamp(RoundToStep(increment_, value), min_, max_);
    return true;
}

bool MinMaxSliderPositions::SetPositionMin(double value) {
    // A minimum above max_ would break std::clamp, which needs ordered limits.
    if (value == min_ || !std::isfinite(value) || value > max_) return false;
    // A band end resting on the range's end moves with it: with both at -65, a new minimum of -80
    // moves both. This must be tested before min_ changes.
    if (bandMin_ == min_) bandMin_ = value;
    min_ = value;
    position_ = std::max(position_, min_);
    return true;
}

bool MinMaxSliderPositions::SetPositionMax(double value) {
    if (value == max_ || !std::isfinite(value) || value < min_) return false;
    if (bandMax_ == max_) bandMax_ = value;
    max_ = value;
    position_ = std::min(position_, max_);
    return true;
}

bool MinMaxSliderPositions::SetIncrement(double value) {
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (value == increment_ || !(value > 0.0)) return false;
    increment_ = value;
    return true;
}

bool MinMaxSliderPositions::SetMinMaxIncrement(double value) {
    if (value == minMaxIncrement_ || !(value > 0.0)) return false;
    minMaxIncrement_ = value;
    return true;
}

bool MinMaxSliderPositions::SetBandMin(double value) {
    if (value == bandMin_ || std::isnan(value)) return false;
    bandMin_ = std::clamp(RoundToStep(minMaxIncrement_, value), min_, max_);
    // The moved end pushes the other along: a band of 3 to 5 whose minimum goes to 8 becomes 8 to
    // 8.
    bandMax_ = std::max(bandMax_, bandMin_);
    return true;
}

bool MinMaxSliderPositions::SetBandMax(double value) {
    if (value == bandMax_ || std::isnan(value)) return false;
    bandMax_ = std::clamp(RoundToStep(minMaxIncrement_, value), min_, max_);
    bandMin_ = std::min(bandMin_, bandMax_);
    return true;
}

double MinMaxSliderPositions::KeyStep() const {
    const double step = selected_ == SliderPart::Main ? increment_ : minMaxIncrement_;
    // A step of 0 would leave the keys without effect.
    return step == 0.0 ? 1.0 : step;
}

bool MinMaxSliderPositions::StepSelected(int direction, bool reverseScale) {
    const double delta = (reverseScale ? -direction : direction) * KeyStep();
    switch (selected_) {
        case SliderPart::Main:
            return SetPosition(position_ + delta);
        case SliderPart::BandMin:
            return SetBandMin(bandMin_ + delta);
        case SliderPart::BandMax:
            return SetBandMax(bandMax_ + delta);
    }
    return false;
}

bool MinMaxSliderPositions::Tab(bool forward, TbOrientation orientation, bool showMinMax) {
    if (!showMinMax) return false;
    // The forward cycle; backward runs it in reverse.
    std::array<SliderPart, 3> cycle =
        orientation == borHorizontal
            ? std::array{SliderPart::BandMin, SliderPart::BandMax, SliderPart::Main}
            : std::array{SliderPart::Main, SliderPart::BandMax, SliderPart::BandMin};
    if (!forward) std::reverse(cycle.begin(), cycle.end());
    const auto at = std::find(cycle.begin(), cycle.end(), selected_);
    // At the end of the cycle the selection returns to its start in this direction and false
    // reports that no further part follows. Horizontal and forward, Main is last, so BandMin gets
    // selected.
    if (at == cycle.end() || at + 1 == cycle.end()) {
        selected_ = cycle.front();
        return false;
    }
    selected_ = *(at + 1);
    return true;
}

}  // namespace controls
