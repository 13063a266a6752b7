/*
 * Computes how many lines of a meter a level lights and which colour each line has. Both
 * calculations are pure functions of their arguments and round to whole lines with the same
 * half-even rule. Colours are taken apart and put together again one byte at a time.
 */
#include "program/dialogs/controls/MeterScale.h"

#include <algorithm>
#include <cmath>

#include "program/dialogs/controls/ControlMath.h"

namespace controls {
namespace {

int component(std::uint32_t colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

}  // namespace

std::uint32_t MeterScale::Rgb(int red, int green, int blue) {
    // Each component is masked, not clamped, so 256 becomes 0.
    return static_cast<std::uint32_t>(red & 0xFF) | static_cast<std::uint32_t>(green & 0xFF) << 8 |
           static_cast<std::uint32_t>(blue & 0xFF) << 16;
}

int MeterScale::LineCount(double x, double levelMin, double levelMax, int length, bool reverse) {
    // In long double: the distance between ends far apart need not fit a double.
    const long double range = static_cast<long double>(levelMax) - levelMin;
    if (range == 0.0L || !std::isfinite(x)) return 0;
    // Level -20 on a scale of -60 to 0 with 120 lines gives 80, reversed 40. The result is not
    // limited to the meter: -80 gives -40.
    const long double lines =
        reverse ? length / range * (range - (x - static_cast<long double>(levelMin)))
                : (x - static_cast<long double>(levelMin)) * length / range;
    if (!std::isfinite(lines)) return 0;
    return static_cast<int>(RoundHalfEven(static_cast<double>(std::clamp(lines, -1.0e6L, 1.0e6L))));
}

std::uint32_t MeterScale::PositionColor(int i, int length, const Sections& s) {
    const double L = length;
    const double c1 = s.pos1 / 100.0;
    const double c2 = s.pos2 / 100.0;
    const double c3 = s.pos3 / 100.0;
    const double p1 = RoundHalfEven(L * c1);
    const double p2 = RoundHalfEven(L * c2);
    const double p3 = RoundHalfEven(L * c3);
    // The midpoints are where a blend is half done. The default sections on 100 lines give p1 0,
    // m1 20, p2 80, and m2 and p3 both 100.
    const double m1 = RoundHalfEven(L * (c1 + (c2 - c1) * s.midPos1 / 100.0));
    const double m2 = RoundHalfEven(L * (c2 + (c3 - c2) * s.midPos2 / 100.0));
    std::uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = component(s.color1, shift);
        const double b = component(s.color2, shift);
        const double c = component(s.color3, shift);
        double value = c;
        // Each range is empty unless its end lies beyond its start, so no division
        // below is by zero.
        if (i < p1) {
            value = a;
        } else if (i < m1) {
            value = a - (a - b) / 2 * (i - p1) / (m1 - p1);
        } else if (i < p2) {
            value = a - (a - b) / 2 - (a - b) / 2 * (i - m1) / (p2 - m1);
        } else if (i < m2) {
            value = b - (b - c) / 2 * (i - p2) / (m2 - p2);
        } else if (i < p3) {
            value = b - (b - c) / 2 - (b - c) / 2 * (i - m2) / (p3 - m2);
        }
        const int rounded = static_cast<int>(std::clamp(RoundHalfEven(value), 0.0, 255.0));
        result |= static_cast<std::uint32_t>(rounded) << shift;
    }
    return result;
}

}  // namespace controls
