#pragma once

#include <string>
#include <vector>

namespace filter {

// The plot's scales: log10 frequency across, dB up from the bottom edge, in pixels of
// the plot bitmap; and the grid of 1, 2, ... 9, 10, 20, ... frequencies. No Qt.
class FilterPlotGeometry {
  public:
    FilterPlotGeometry() = default;
    FilterPlotGeometry(int width, int height, int freqMin, int freqMax, int dBMin, int dBMax);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Pixels from the plot's left edge, and back.
    double X(double frequency) const;
    double F(double x) const;
    // Pixels up from the plot's bottom edge, and back.
    double Y(double db) const;
    double Db(double y) const;
    // The bitmap row of a level: counted from the top, like every other drawing.
    int Row(double db) const;
    // The row of a response magnitude (linear) within dBMin..dBMax. A magnitude of 0 or
    // one that is not finite lands on a floor below the plot, and a huge one just above
    // it, instead of overflowing a pixel.
    int MagnitudeRow(long double magnitude, int dBMin, int dBMax) const;

    // g(i) = ((i - 1) mod 9 + 1) * 10^((i - 1) div 9), i from 1.
    static double GridFrequency(int index);
    // The largest i with g(i) <= max(v, 1).
    static int GridIndex(double frequency);

    struct FrequencyLabel {
        double frequency;
        std::string text;
    };
    // The frequencies the axis labels, each about an octave or more above the last.
    static std::vector<FrequencyLabel> FrequencyLabels(int freqMin, int freqMax);
    // dBMin to dBMax in steps of the range / 18, at least 1.
    static std::vector<int> LevelLabels(int dBMin, int dBMax);

  private:
    int width_ = 0;
    int height_ = 0;
    double sx_ = 0, ox_ = 0, sy_ = 0, oy_ = 0;
};

}  // namespace filter
