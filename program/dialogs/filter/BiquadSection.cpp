/*
 * Computes the complex gain of a second-order filter section at one frequency, settling the cases
 * that cannot be divided before it divides.
 */
#include "program/dialogs/filter/BiquadSection.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace filter {

std::complex<long double> BiquadSection::Response(long double frequency,
                                                  long double sampleRate) const {
    using C = std::complex<long double>;
    if (b0 == 1.0f && b1 == a1 && b2 == a2) return C(1.0L, 0.0L);
    // The angle per sample: at half the sample rate w is pi, so c1 is -1 and c2 is 1.
    const long double w = 2.0L * std::numbers::pi_v<long double> * frequency / sampleRate;
    const long double c1 = std::cos(w), c2 = std::cos(2.0L * w);
    const long double s1 = std::sin(w), s2 = std::sin(2.0L * w);
    const long double B0 = b0, B1 = b1, B2 = b2, A1 = a1, A2 = a2;
    const C n(B0 + B1 * c1 + B2 * c2, B1 * s1 + B2 * s2);
    const C d(1.0L + A1 * c1 + A2 * c2, A1 * s1 + A2 * s2);
    if (d == C(0.0L, 0.0L)) {
        // 0/0 is taken as 1, so that no NaN comes out of the division.
        if (n == C(0.0L, 0.0L)) return C(1.0L, 0.0L);
        return C(std::numeric_limits<long double>::infinity(), 0.0L);
    }
    return n / d;
}

}  // namespace filter
