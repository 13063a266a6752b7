#include "program/shell/Rounding.h"

#include <cfenv>
#include <cmath>

namespace shell {

double RoundHalfEven(double value) {
    // nearbyint follows the rounding mode; set it here rather than trust the caller's.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(saved);
    return rounded;
}

double RoundToStep(double step, double value) {
    if (step == 0.0) return value;
    return RoundHalfEven(value / step) * step;
}

}  // namespace shell
