/*
 * Works out where the parts of a slider lie: track, pointer, min/max band, ticks and labels.
 * Everything is computed along and across the slider, and place turns that into a rectangle for
 * the orientation and tick side, so the rest needs no separate cases for them. The constructor
 * bounds the input, then lays out the track, then the ticks; that order matters, because the ticks
 * use the scale ends and the tick offset that the track step sets. The rectangle methods read the
 * same fields afterwards.
 */
#include "program/dialogs/controls/MinMaxSliderLayout.h"

#include <algorithm>

#include "program/dialogs/controls/MinMaxSliderScale.h"

namespace controls {
namespace {

// The fixed border around what the slider draws.
constexpr int kBorder = 3;

// Property values far beyond any screen would overflow the pixel arithmetic, and
// more ticks than pixels only cost memory and time: both are bounded here, for the
// layout and the painting alike. The control keeps the values it was given.
SliderLayoutInput bounded(SliderLayoutInput in) {
    constexpr int kPixels = 1 << 15;
    constexpr int kTicks = 4096;
    in.width = std::clamp(in.width, 0, 1 << 24);
    in.height = std::clamp(in.height, 0, 1 << 24);
    for (int* pixels : {&in.pointerWidth, &in.pointerHeight, &in.endsMargin, &in.majorTickLength,
                        &in.minorTickLength, &in.tickMargin, &in.labelMargin,
                        &in.minMaxPointerWidth, &in.minMaxPointerHeight, &in.minMaxMargin}) {
        *pixels = std::clamp(*pixels, -kPixels, kPixels);
    }
    // The two counts are bounded together, so the minor ticks of all intervals stay within 4096:
    // 11 major ticks allow 409 minor ones in each of the 10 intervals. The lower limit of 2 keeps
    // the divisor above zero.
    in.majorTickCount = std::clamp(in.majorTickCount, 2, kTicks);
    in.minorTickCount = std::clamp(in.minorTickCount, 1, kTicks / (in.majorTickCount - 1));
    return in;
}

}  // namespace

// Here w and h are half sizes. Turning the slider swaps them but leaves the added constants in
// place: a bar with w 5 and h 10 gives {11, 23} horizontal and {21, 13} vertical.
SliderBoxSize PointerBoxSize(TbPointerStyle style, TbOrientation orientation, int w, int h) {
    const bool horizontal = orientation == borHorizontal;
    switch (style) {
        case bpsLed:
            return horizontal ? SliderBoxSize{2 * w + 7, 2 * h + 7}
                              : SliderBoxSize{2 * h + 7, 2 * w + 7};
        case bpsPointer:
        case bpsBar:
            return horizontal ? SliderBoxSize{2 * w + 1, 2 * h + 3}
                              : SliderBoxSize{2 * h + 1, 2 * w + 3};
        case bpsLightBar:
            break;
    }
    return horizontal ? SliderBoxSize{2 * w + 5, 2 * h + 5} : SliderBoxSize{2 * h + 5, 2 * w + 5};
}

MinMaxSliderLayout::MinMaxSliderLayout(const SliderLayoutInput& input)
    : input_(bounded(input)),
      box_(PointerBoxSize(input_.pointerStyle, input_.orientation, input_.pointerWidth,
                          input_.pointerHeight)) {
    layoutTrack();
    layoutTicks();
}

int MinMaxSliderLayout::length() const {
    return input_.orientation == borHorizontal ? input_.width : input_.height;
}

int MinMaxSliderLayout::thickness() const {
    return input_.orientation == borHorizontal ? input_.height : input_.width;
}

SliderRect MinMaxSliderLayout::place(int along0, int along1, int across0, int across1) const {
    // Mirrors the across range for ticks on the other side. The swap keeps the smaller edge first:
    // 10 to 12 on a thickness of 40 becomes 28 to 30.
    if (input_.tickSide == botTopLeft) {
        const int t = thickness();
        std::swap(across0, across1);
        across0 = t - across0;
        across1 = t - across1;
    }
    if (input_.orientation == borHorizontal) return {along0, across0, along1, across1};
    return {across0, along0, across1, along1};
}

void MinMaxSliderLayout::layoutTrack() {
    const int L = length();
    const int P = box_.along;
    const int Q = box_.across;
    const int margin = input_.endsMargin;
    int a0 = 0;
    int a1 = 0;
    int c0 = 0;
    int c1 = 0;
    int inset = 0;  // from the track's first and last pixel to the scale ends
    int middle = kBorder + Q / 2;
    switch (input_.trackStyle) {
        case btsBevelLowered:
        case btsBevelRasied:
            // Together with the inset this keeps the pointer inside the border at both ends.
            // Length 200, no margin and a pointer 11 long give a track from 7 to 193 and scale
            // ends 8 and 191, so the pointer spans 3 to 14 at one end and 186 to 197 at the other.
            a0 = margin + P / 2 + 2;
            a1 = L - margin - P / 2 - 2;
            c0 = middle - 2;
            c1 = c0 + 5;
            inset = 1;
            break;
        case btsLine:
            a0 = kBorder + margin + P / 2;
            a1 = L - 1 - margin - P / 2;
            c0 = middle;
            c1 = c0 + 1;
            inset = 2;
            break;
        case btsBox:
            if (input_.fitTrackToPointer) {
                a0 = kBorder + margin;
                a1 = L - kBorder - margin;
                c0 = kBorder;
                c1 = Q + 6;
                middle = (c0 + c1) / 2;
                // Here the track encloses the pointer, so the scale ends move in by half a pointer
                // and two pixels more.
                inset = 2 + P / 2;
            } else {
                // The track reaches two pixels past the scale ends, but a very short pointer must
                // not push it over the border.
                const int end = std::max(kBorder + margin + P / 2 - 2, kBorder + margin);
                a0 = end;
                a1 = L - end;
                // The track is 8 thinner than the pointer box but never under 5; the two cases
                // meet at 13.
                const int t = Q >= 13 ? Q - 8 : 5;
                c0 = middle - t / 2;
                c1 = c0 + t;
                inset = 2;
            }
            break;
    }
    // On a slider too short for its margins the track becomes empty instead of running backwards.
    a1 = std::max(a1, a0);
    track_ = place(a0, a1, c0, c1);

    // The scale's low and high pixels along the track; they never cross.
    const int low = a0 + inset;
    const int high = std::max(low, a1 - 1 - inset);
    // Horizontal sliders start at the left, vertical ones at the bottom.
    const bool minAtLow = (input_.orientation == borHorizontal) != input_.reverseScale;
    start_ = minAtLow ? low : high;
    end_ = minAtLow ? high : low;

    pointerAcross_ = middle - Q / 2;
    const bool fitted = input_.trackStyle == btsBox && input_.fitTrackToPointer;
    // The outer edge of whatever reaches furthest: the track when it is fitted around the pointer,
    // otherwise the pointer box.
    const int beyond = fitted ? c1 : pointerAcross_ + Q;
    bandAcross_ = beyond + input_.minMaxMargin;
    const int bandThickness = 2 * input_.minMaxPointerWidth + 1;
    if (input_.showMinMax) {
        if (input_.minMaxTrackStyle == bmmtsLine) {
            const int line = bandAcross_ + bandThickness / 2;
            // The far edges are exclusive: high + 1 ends the line on the scale's last pixel, while
            // the box below extends one pixel past both ends.
            band_ = place(low, high + 1, line, line + 1);
        } else {
            band_ = place(low - 1, high + 2, bandAcross_, bandAcross_ + bandThickness);
        }
        ticksAcross_ = bandAcross_ + bandThickness + input_.tickMargin;
    } else {
        band_ = {};
        // With the band hidden, the ticks move up to the track and take no room for it.
        ticksAcross_ = beyond + input_.tickMargin;
    }
}

// Depends on start_ and end_, so it gives meaningful pixels only once layoutTrack has run.
int MinMaxSliderLayout::ValueToPixel(double value) const {
    return MinMaxSliderScale(input_.positionMin, input_.positionMax, start_, end_)
        .ValueToPixel(value);
}

double MinMaxSliderLayout::PixelToValue(int pixel) const {
    return MinMaxSliderScale(input_.positionMin, input_.positionMax, start_, end_)
        .PixelToValue(pixel);
}

SliderRect MinMaxSliderLayout::PointerRect(double position) const {
    // Centres the box on the value's pixel: 11 long at pixel 50 covers 45 to 55.
    const int at = ValueToPixel(position) - box_.along / 2;
    return place(at, at + box_.along, pointerAcross_, pointerAcross_ + box_.across);
}

SliderRect MinMaxSliderLayout::BandPointerRect(double value) const {
    // For this pointer the height runs along the slider and the width across it. Twice the size
    // plus one is odd, so there is a middle pixel to sit on the value.
    const int along = 2 * input_.minMaxPointerHeight + 1;
    const int across = 2 * input_.minMaxPointerWidth + 1;
    const int at = ValueToPixel(value) - along / 2;
    return place(at, at + along, bandAcross_, bandAcross_ + across);
}

void MinMaxSliderLayout::layoutTicks() {
    ticks_.clear();
    const int count = std::max(2, input_.majorTickCount);
    const double min = input_.positionMin;
    const double max = input_.positionMax;
    const int major = input_.majorTickLength;
    const int minor = input_.minorTickLength;
    int minorOffset = 0;
    // With a major length of 10 and a minor one of 4, centred minor ticks start 3 further out and
    // outside ones 6; otherwise both kinds start level.
    if (input_.minorTickAlignment == bmtaCenter) minorOffset = (major - minor) / 2;
    if (input_.minorTickAlignment == bmtaOutside) minorOffset = major - minor;
    auto add = [&](double value, bool isMajor) {
        SliderTick tick;
        tick.value = value;
        tick.pixel = ValueToPixel(value);
        tick.major = isMajor;
        const int c0 = ticksAcross_ + (isMajor ? 0 : minorOffset);
        tick.line = place(tick.pixel, tick.pixel + 1, c0, c0 + (isMajor ? major : minor));
        ticks_.push_back(tick);
    };
    double previous = min;
    for (int k = 0; k < count; ++k) {
        // The major ticks split the range evenly: 11 of them on 0 to 100 are 10 apart. The min
        // stops rounding from carrying the last one past the end.
        const double value = std::min(min + (max - min) * k / (count - 1), max);
        if (k > 0 && input_.showMinorTicks) {
            const int minors = std::max(1, input_.minorTickCount);
            for (int j = 1; j <= minors; ++j) {
                // The minor ticks of an interval are added before the major tick that closes it,
                // so the list follows the scale. Four of them between 0 and 10 fall on 2, 4, 6 and
                // 8.
                add(previous + (value - previous) * j / (minors + 1), false);
            }
        }
        if (input_.showMajorTicks) add(value, true);
        // Kept up even when major ticks are hidden, as the minor ones are still spaced between
        // their values.
        previous = value;
    }
}

SliderRect MinMaxSliderLayout::LabelRect(int pixel, int textWidth, int textHeight, int gap,
                                         LabelHang hang) const {
    const bool horizontal = input_.orientation == borHorizontal;
    const int along = horizontal ? textWidth : textHeight;
    const int across = horizontal ? textHeight : textWidth;
    // Uses the major tick length whether or not those ticks are shown, so hiding them does not
    // move the labels. A negative gap counts as none.
    const int c0 = ticksAcross_ + input_.majorTickLength + input_.labelMargin + std::max(gap, 0);
    int a0 = pixel - along / 2;
    // A hanging label leaves the tick's own row free, at any scale of the screen.
    if (hang == LabelHang::TowardHigher) a0 = pixel + 1;
    // The far edge is exclusive: a label 20 long at pixel 50 covers 30 to 49 here, and 51 to 70
    // when it hangs the other way.
    if (hang == LabelHang::TowardLower) a0 = pixel - along;
    // An end label is moved in just far enough to be read whole: cut at the edge,
    // "-14" would read "14".
    if (along <= length()) a0 = std::clamp(a0, 0, length() - along);
    return place(a0, a0 + along, c0, c0 + across);
}

}  // namespace controls
