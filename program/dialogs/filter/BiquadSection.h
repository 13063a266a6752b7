#pragma once

#include <complex>

namespace filter {

// One second-order section as the unit keeps it: single-precision coefficients,
// already divided by a0 (a0 itself is stored but not used in the response).
struct BiquadSection {
    float b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;

    static BiquadSection PassThrough() { return {1, 0, 0, 1, 0, 0}; }
    bool operator==(const BiquadSection&) const = default;

    // The section at `frequency` (Hz) for `sampleRate`, with the +j sign of the unit's
    // description (the conjugate of the usual e^-jw form). Never throws: a section whose
    // numerator equals its denominator is exactly 1 (a peaking section without gain,
    // whose numerator and denominator are both zero at its centre); a zero denominator
    // under a non-zero numerator is an infinite value the plot clamps.
    std::complex<long double> Response(long double frequency, long double sampleRate) const;
};

}  // namespace filter
