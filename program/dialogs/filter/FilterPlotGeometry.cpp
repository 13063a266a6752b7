/*
 * Maps between frequency or level and plot pixels. The constructor turns the size and ranges into
 * a scale and an offset per axis, which X, F, Y, Db and Row then apply. The static functions need
 * no plot size: they walk the 1, 2, ... 9, 10, 20 grid and choose what the axes label.
 */
#include "program/dialogs/filter/FilterPlotGeometry.h"

#include <algorithm>
#include <cmath>

namespace filter {

FilterPlotGeometry::FilterPlotGeometry(int width, int height, int freqMin, int freqMax, int dBMin,
                                       int dBMax)
    : width_(width), height_(height) {
    // 20 to 20000 Hz spans 3 decades, so a width of 300 gives 100 pixels per decade and X(200) is
    // 100. An empty range leaves the scale 0, which F and Db check before dividing.
    const double span =
        std::log10(static_cast<double>(freqMax)) - std::log10(static_cast<double>(freqMin));
    sx_ = span > 0 ? width / span : 0;
    ox_ = std::log10(static_cast<double>(freqMin)) * sx_;
    sy_ = dBMax > dBMin ? height / static_cast<double>(dBMax - dBMin) : 0;
    oy_ = dBMin * sy_;
}

double FilterPlotGeometry::X(double frequency) const {
    return std::log10(frequency) * sx_ - ox_;
}

double FilterPlotGeometry::F(double x) const {
    return sx_ > 0 ? std::pow(10.0, (x + ox_) / sx_) : 0.0;
}

double FilterPlotGeometry::Y(double db) const {
    return db * sy_ - oy_;
}

double FilterPlotGeometry::Db(double y) const {
    return sy_ > 0 ? (y + oy_) / sy_ : 0.0;
}

int FilterPlotGeometry::Row(double db) const {
    return static_cast<int>(std::lround(height_ - Y(db)));
}

int FilterPlotGeometry::MagnitudeRow(long double magnitude, int dBMin, int dBMax) const {
    const double span = dBMax - dBMin;
    const double floorDb = dBMin - span;
    const double ceilingDb = dBMax + span;
    double db = floorDb;
    if (magnitude > 0.0L && std::isfinite(magnitude)) {
        db = static_cast<double>(20.0L * std::log10(magnitude));
    }
    return Row(std::clamp(db, floorDb, ceilingDb));
}

double FilterPlotGeometry::GridFrequency(int index) {
    const int i = index - 1;
    // Both operations on i are integer ones: index 12 gives i = 11, so (2 + 1) * 10 = 30.
    return (i % 9 + 1) * std::pow(10.0, i / 9);
}

int FilterPlotGeometry::GridIndex(double frequency) {
    const double v = std::max(frequency, 1.0);
    int index = 1;
    while (GridFrequency(index + 1) <= v) ++index;
    return index;
}

std::vector<FilterPlotGeometry::FrequencyLabel> FilterPlotGeometry::FrequencyLabels(int freqMin,
                                                                                    int freqMax) {
    std::vector<FrequencyLabel> labels;
    double last = 0;
    for (int i = GridIndex(freqMin); i <= GridIndex(freqMax); ++i) {
        const double g = GridFrequency(i);
        // The threshold lies just above log10(2), so an exact doubling is skipped: 20 to 20000
        // yields 20, 50, 200, 500, 2 K, 5 K and 20 K.
        if (!labels.empty() && !(std::log10(g) - std::log10(last) > 0.30103)) continue;
        last = g;
        const std::string text = g >= 1000 ? std::to_string(std::lround(g / 1000)) + " K"
                                           : std::to_string(std::lround(g));
        labels.push_back({g, text});
    }
    return labels;
}

std::vector<int> FilterPlotGeometry::LevelLabels(int dBMin, int dBMax) {
    std::vector<int> levels;
    const int step = std::max(1, (dBMax - dBMin) / 18);
    for (int db = dBMin; db <= dBMax; db += step) levels.push_back(db);
    return levels;
}

}  // namespace filter
