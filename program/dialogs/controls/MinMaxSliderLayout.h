#pragma once

#include <vector>

namespace controls {

enum TbOrientation { borHorizontal, borVertical };
enum TbOrientationTicks { botBottomRight, botTopLeft };
enum TbPointerStyle { bpsLed, bpsPointer, bpsBar, bpsLightBar };
enum TbTrackStyle { btsBox, btsLine, btsBevelLowered, btsBevelRasied };
enum TbMinorTickAlignment { bmtaInside, bmtaCenter, bmtaOutside };
enum TbMinMaxPointerStyle { bmmpsTriangle, bmmpsBar };
enum TbMinMaxTrackStyle { bmmtsNone, bmmtsBox, bmmts3DBox, bmmtsLine };

// A rectangle in pixels: left and top inside, right and bottom just outside.
struct SliderRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const SliderRect&) const = default;
};

// The pointer box: pixels along the track and across it.
struct SliderBoxSize {
    int along = 0;
    int across = 0;
    bool operator==(const SliderBoxSize&) const = default;
};

SliderBoxSize PointerBoxSize(TbPointerStyle style, TbOrientation orientation, int pointerWidth,
                             int pointerHeight);

// What the slider's layout depends on.
struct SliderLayoutInput {
    int width = 75;
    int height = 200;
    TbOrientation orientation = borVertical;
    TbOrientationTicks tickSide = botBottomRight;
    bool reverseScale = false;
    TbPointerStyle pointerStyle = bpsLightBar;
    int pointerWidth = 5;
    int pointerHeight = 1;
    TbTrackStyle trackStyle = btsBevelLowered;
    bool fitTrackToPointer = false;
    int endsMargin = 2;
    bool showMajorTicks = true;
    bool showMinorTicks = true;
    int majorTickCount = 2;
    int minorTickCount = 16;
    int majorTickLength = 6;
    int minorTickLength = 4;
    TbMinorTickAlignment minorTickAlignment = bmtaInside;
    int tickMargin = 2;
    int labelMargin = 1;
    bool showMinMax = true;
    int minMaxPointerWidth = 3;
    int minMaxPointerHeight = 3;
    TbMinMaxTrackStyle minMaxTrackStyle = bmmts3DBox;
    int minMaxMargin = 1;
    double positionMin = -65;
    double positionMax = 20;
};

struct SliderTick {
    double value = 0;
    int pixel = 0;
    bool major = false;
    SliderRect line;
};

// Where everything of the slider lies. Computed along and across the track, with
// "across" counted from the track's side, then turned and mirrored into pixels:
// vertical sliders run from the bottom up, ticks lie below or right of the track
// (botBottomRight) or above or left of it (botTopLeft).
class MinMaxSliderLayout {
  public:
    explicit MinMaxSliderLayout(const SliderLayoutInput& input);

    const SliderLayoutInput& input() const { return input_; }
    SliderBoxSize pointerBox() const { return box_; }
    const SliderRect& track() const { return track_; }
    // The pixels of PositionMin and PositionMax, on the x axis (horizontal) or the y
    // axis (vertical).
    int startPixel() const { return start_; }
    int endPixel() const { return end_; }
    int ValueToPixel(double value) const;
    double PixelToValue(int pixel) const;

    // The pointer box centred on the pixel of `position` and on the track's middle.
    SliderRect PointerRect(double position) const;
    // The band strip (with ShowMinMax) and a band pointer on it.
    const SliderRect& band() const { return band_; }
    SliderRect BandPointerRect(double value) const;
    const std::vector<SliderTick>& ticks() const { return ticks_; }
    // Where a label stands along the scale from its tick: centred on it, or hanging from
    // it toward the other end (its near edge just past the tick's row).
    enum class LabelHang { Centred, TowardHigher, TowardLower };
    // A label of `along` by `across` pixels beside the far end of the major tick at
    // `pixel`, placed along the scale by `hang`, `gap` pixels further out than
    // LabelMargin puts it.
    SliderRect LabelRect(int pixel, int textWidth, int textHeight, int gap = 0,
                         LabelHang hang = LabelHang::Centred) const;

  private:
    SliderRect place(int along0, int along1, int across0, int across1) const;
    int length() const;
    int thickness() const;
    void layoutTrack();
    void layoutTicks();

    SliderLayoutInput input_;
    SliderBoxSize box_;
    SliderRect track_;
    SliderRect band_;
    int start_ = 0;
    int end_ = 0;
    int pointerAcross_ = 0;  // across: where the pointer box begins
    int bandAcross_ = 0;     // across: where the band begins
    int ticksAcross_ = 0;    // across: where the ticks begin
    std::vector<SliderTick> ticks_;
};

}  // namespace controls
