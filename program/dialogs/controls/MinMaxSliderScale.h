#pragma once

namespace controls {

// The slider's scale: PositionMin at the start pixel, PositionMax at the end pixel.
// With equal ends, or start and end on one pixel, every value maps to the start
// pixel and every pixel to PositionMin.
class MinMaxSliderScale {
  public:
    MinMaxSliderScale(double positionMin, double positionMax, int startPixel, int endPixel)
        : min_(positionMin), max_(positionMax), start_(startPixel), end_(endPixel) {}

    int ValueToPixel(double value) const;
    // The value under a pixel, kept within the scale.
    double PixelToValue(int pixel) const;

    int StartPixel() const { return start_; }
    int EndPixel() const { return end_; }

  private:
    double min_;
    double max_;
    int start_;
    int end_;
};

}  // namespace controls
