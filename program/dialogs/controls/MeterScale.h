#pragma once

#include <cstdint>

namespace controls {

// The level meter's arithmetic: how many lines a level lights, and the colour of
// each line in the three blended sections. Colours are 0x00BBGGRR values, red in
// bits 0-7, green in 8-15, blue in 16-23; the blend runs per component.
class MeterScale {
  public:
    struct Sections {
        std::uint32_t color1 = 0x008000;  // green
        std::uint32_t color2 = 0x00FFFF;  // yellow
        std::uint32_t color3 = 0x0000FF;  // red
        int pos1 = 0;                     // percent of the length
        int pos2 = 80;
        int pos3 = 100;
        int midPos1 = 25;  // percent of the way from pos1 to pos2
        int midPos2 = 99;
    };

    // The line count of level `x` on a meter `length` lines long: from the base for
    // a normal meter, from the far end for a reversed one; 0 with equal ends.
    static int LineCount(double x, double levelMin, double levelMax, int length, bool reverse);

    // The colour of the line at distance `i` from the base.
    static std::uint32_t PositionColor(int i, int length, const Sections& sections);

    static std::uint32_t Rgb(int red, int green, int blue);
};

}  // namespace controls
