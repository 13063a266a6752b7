/*
 * Draws the slider through a QPainter from a finished layout: places come from layout_, colours
 * and switches from look_ and palette_, and the current values from the state given to Paint.
 * Paint works from back to front, so a later step covers what it overlaps. Straight parts go
 * through fill and line, which are plain rectangle fills and ignore the painter's pen and brush;
 * text, polygons and focus rectangles set the pen they need first. Labels works without a painter,
 * and paintTicks draws exactly the boxes it returns. Painter, layout, look and palette are held by
 * reference and must outlive this object.
 */
#include "program/dialogs/controls/MinMaxSliderPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <climits>

#include "program/dialogs/controls/ControlMath.h"

namespace controls {
namespace {

// These three stay the same under every palette; the other colours come from palette_ or look_.
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);

}  // namespace

QString MinMaxSliderPainter::LabelText(double value, int precision, QChar decimalPoint) {
    return QString::fromStdU16String(FormatFixed(value, precision, decimalPoint.unicode()));
}

void MinMaxSliderPainter::fill(const SliderRect& r, const QColor& colour) {
    // Callers may shrink a rectangle until nothing is left: a band 2 pixels high, inset by 1 on
    // both sides, has height 0 and is skipped here.
    if (r.width() <= 0 || r.height() <= 0) return;
    painter_.fillRect(QRect(r.left, r.top, r.width(), r.height()), colour);
}

// A one-pixel line between two points on a row or a column, both ends drawn.
void MinMaxSliderPainter::line(int x0, int y0, int x1, int y1, const QColor& colour) {
    // The ends are pixels to be painted, while SliderRect excludes right and bottom, hence the +
    // 1: (3,5) to (7,5) becomes {3, 5, 8, 6}, five pixels wide and one high. The ends may come in
    // either order. Points that differ in both x and y would fill the whole rectangle between
    // them.
    fill({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1}, colour);
}

// The light edges go first and the black ones last, so black owns the top right and bottom left
// corners, where the edges meet. The frame lies on the outermost pixels inside r, which is why
// right and bottom are taken less 1.
void MinMaxSliderPainter::raisedFrame(const SliderRect& r) {
    const QColor light = palette_.color(QPalette::Light);
    line(r.left, r.top, r.right - 1, r.top, light);
    line(r.left, r.top, r.left, r.bottom - 1, light);
    line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, kBlack);
    line(r.right - 1, r.top, r.right - 1, r.bottom - 1, kBlack);
}

void MinMaxSliderPainter::Paint(const SliderPaintState& state) {
    const SliderLayoutInput& in = layout_.input();
    fill({0, 0, in.width, in.height}, look_.background);
    // The band lies beneath the ticks, but its pointers wait until the ticks are done so that no
    // tick or label crosses them.
    if (in.showMinMax) paintBand(state);
    paintTicks();
    if (in.showMinMax) {
        paintBandPointer(layout_.BandPointerRect(state.bandMin), look_.minMaxMin,
                         state.draggingMin);
        // Painted second, so this pointer is the one seen when both band values fall on the same
        // pixel.
        paintBandPointer(layout_.BandPointerRect(state.bandMax), look_.minMaxMax,
                         state.draggingMax);
    }
    paintTrack();
    // The pointer box is centred on the track and has to follow it, or the track would run across
    // its face.
    paintPointer(state);
    paintFocus(state);
}

void MinMaxSliderPainter::paintBand(const SliderPaintState& state) {
    const SliderLayoutInput& in = layout_.input();
    const SliderRect& band = layout_.band();
    // This leaves out the fill between the two band values as well, whatever minMaxSolidFill says;
    // Paint still draws the band pointers.
    if (in.minMaxTrackStyle == bmmtsNone) return;
    fill(band, look_.minMaxTrack);
    if (in.minMaxTrackStyle == bmmtsBox || in.minMaxTrackStyle == bmmts3DBox) {
        line(band.left, band.top, band.right - 1, band.top, palette_.color(QPalette::Dark));
        line(band.right - 1, band.top, band.right - 1, band.bottom - 1,
             palette_.color(QPalette::Light));
    }
    if (look_.minMaxSolidFill) {
        // The pixel of bandMin is not always the smaller one, since vertical sliders run from the
        // bottom up, so both are sorted below. With bandMin at pixel 150 and bandMax at 40, top
        // becomes 40 and bottom 151, and both end pixels are filled.
        const int a = layout_.ValueToPixel(state.bandMin);
        const int b = layout_.ValueToPixel(state.bandMax);
        SliderRect between = band;
        if (in.orientation == borHorizontal) {
            between.left = std::min(a, b);
            between.right = std::max(a, b) + 1;
            // One pixel is left free on both sides across the band, so the edge line running along
            // it stays visible.
            between.top += 1;
            between.bottom -= 1;
        } else {
            between.top = std::min(a, b);
            between.bottom = std::max(a, b) + 1;
            between.left += 1;
            between.right -= 1;
        }
        fill(between, look_.minMaxSolidFillColor);
    }
}

void MinMaxSliderPainter::paintTicks() {
    const SliderLayoutInput& in = layout_.input();
    for (const SliderTick& tick : layout_.ticks()) {
        fill(tick.line, tick.major ? look_.majorTick : look_.minorTick);
    }
    // The fills above need no pen, but drawText takes its colour from it, so the pen is set only
    // once labels are sure to be wanted.
    if (!look_.showLabels || !in.showMajorTicks) return;
    painter_.setPen(palette_.color(QPalette::WindowText));
    for (const Label& label : Labels(layout_, look_)) {
        // The box was measured with this font; text in another one might not fit it.
        painter_.setFont(label.font);
        painter_.drawText(label.box, Qt::AlignCenter, label.text);
    }
}

// Goes over the ticks twice: first to find the outermost major ticks, then to build a label for
// each major tick, its box measured from its own text. The result is empty when labels or major
// ticks are switched off.
std::vector<MinMaxSliderPainter::Label> MinMaxSliderPainter::Labels(
    const MinMaxSliderLayout& layout, const SliderLook& look) {
    const SliderLayoutInput& in = layout.input();
    std::vector<Label> labels;
    if (!look.showLabels || !in.showMajorTicks) return labels;
    // The labels keep the slider's font: a slider too small for them is given more
    // room by its dialog, never smaller figures.
    const QFontMetrics metrics(look.labelFont);
    // Beside a vertical slider a tick that ends right at its figure reads as a minus
    // sign ("18" as "-18"): the figure keeps a space's width from it.
    const int gap = in.orientation == borVertical ? metrics.horizontalAdvance(QLatin1Char(' ')) : 0;
    // Beside a vertical slider the end figures hang inward from their ticks: a tick
    // level with a figure's middle reads as its sign however far it stands ("12" as
    // "-12"), one at the figure's edge does not.
    int first = INT_MAX;
    int last = INT_MIN;
    // Without major ticks first stays above last, and the second loop adds nothing either.
    for (const SliderTick& tick : layout.ticks()) {
        if (!tick.major) continue;
        first = std::min(first, tick.pixel);
        last = std::max(last, tick.pixel);
    }
    for (const SliderTick& tick : layout.ticks()) {
        if (!tick.major) continue;
        const QString text = LabelText(tick.value, look.labelPrecision, look.decimalPoint);
        using Hang = MinMaxSliderLayout::LabelHang;
        Hang hang = Hang::Centred;
        // Pixels are compared, not values, so this holds for a reversed scale too. Higher and
        // lower also mean pixels: the topmost label hangs down, the lowest one up. With a single
        // major tick first equals last, no end is the inner one, and the label stays centred.
        if (in.orientation == borVertical && first < last) {
            if (tick.pixel == first) hang = Hang::TowardHigher;
            if (tick.pixel == last) hang = Hang::TowardLower;
        }
        const SliderRect r = layout.LabelRect(tick.pixel, metrics.horizontalAdvance(text),
                                              metrics.height(), gap, hang);
        labels.push_back({text, QRect(r.left, r.top, r.width(), r.height()), look.labelFont});
    }
    return labels;
}

// Draws one band pointer, as a framed bar or as a triangle. While it is dragged, the palette's
// Light replaces its own colour as the face; the outline stays as it is.
void MinMaxSliderPainter::paintBandPointer(const SliderRect& r, const QColor& colour,
                                           bool dragged) {
    const QColor face = dragged ? palette_.color(QPalette::Light) : colour;
    if (look_.minMaxPointerStyle == bmmpsBar) {
        fill(r, face);
        // As in raisedFrame, black comes last and takes the shared corners, but the light edges
        // are plain white here rather than the palette's Light.
        line(r.left, r.top, r.right - 1, r.top, kWhite);
        line(r.left, r.top, r.left, r.bottom - 1, kWhite);
        line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, kBlack);
        line(r.right - 1, r.top, r.right - 1, r.bottom - 1, kBlack);
        return;
    }
    // A triangle whose tip points at the band's track side.
    const SliderLayoutInput& in = layout_.input();
    const bool horizontal = in.orientation == borHorizontal;
    const bool tipLow = in.tickSide == botBottomRight;  // the track lies above or left
    QPolygon triangle;
    if (horizontal) {
        // The middle of the pixels actually covered: left 10 and right 13 cover 10 to 12, giving
        // 11. With an even width the lower of the two middle pixels is taken.
        const int mid = (r.left + r.right - 1) / 2;
        const int tip = tipLow ? r.top : r.bottom - 1;
        const int base = tipLow ? r.bottom - 1 : r.top;
        triangle << QPoint(mid, tip) << QPoint(r.right - 1, base) << QPoint(r.left, base);
    } else {
        const int mid = (r.top + r.bottom - 1) / 2;
        const int tip = tipLow ? r.left : r.right - 1;
        const int base = tipLow ? r.right - 1 : r.left;
        triangle << QPoint(tip, mid) << QPoint(base, r.bottom - 1) << QPoint(base, r.top);
    }
    // Smoothing would blend the one-pixel black outline with what lies around it on the slanted
    // sides.
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setPen(kBlack);
    painter_.setBrush(face);
    painter_.drawPolygon(triangle);
    painter_.setBrush(Qt::NoBrush);
}

void MinMaxSliderPainter::paintTrack() {
    const SliderLayoutInput& in = layout_.input();
    const SliderRect& t = layout_.track();
    // fill would skip an empty track, but line would not: it sorts its ends, so a width of 0 would
    // still leave a streak two pixels wide.
    if (t.width() <= 0 || t.height() <= 0) return;
    const QColor shadow = palette_.color(QPalette::Dark);
    const QColor highlight = palette_.color(QPalette::Light);
    const bool horizontal = in.orientation == borHorizontal;
    switch (in.trackStyle) {
        case btsBox:
            fill(t, look_.track);
            // Sunken: shadow outside top and left, highlight outside bottom and right,
            // silver inside bottom and right.
            line(t.left, t.top, t.right - 1, t.top, shadow);
            line(t.left, t.top, t.left, t.bottom - 1, shadow);
            line(t.left, t.bottom - 1, t.right - 1, t.bottom - 1, highlight);
            line(t.right - 1, t.top, t.right - 1, t.bottom - 1, highlight);
            line(t.left + 1, t.bottom - 2, t.right - 2, t.bottom - 2, kSilver);
            line(t.right - 2, t.top + 1, t.right - 2, t.bottom - 2, kSilver);
            break;
        case btsLine: {
            // The line runs between the pixels of PositionMin and PositionMax, not between the
            // ends of the track rectangle. They are sorted because either may be the smaller.
            const int low = std::min(layout_.startPixel(), layout_.endPixel());
            const int high = std::max(layout_.startPixel(), layout_.endPixel());
            if (horizontal) {
                line(low, t.top, high, t.top, look_.track);
            } else {
                line(t.left, low, t.left, high, look_.track);
            }
            break;
        }
        case btsBevelLowered:
        case btsBevelRasied: {
            const bool lowered = in.trackStyle == btsBevelLowered;
            // Lowered and raised share the same strokes and differ only in which colour goes
            // where.
            const QColor first = lowered ? shadow : highlight;
            const QColor other = lowered ? highlight : shadow;
            fill(t, look_.track);
            line(t.left, t.bottom - 1, t.right - 1, t.bottom - 1, other);
            line(t.right - 1, t.top, t.right - 1, t.bottom - 1, other);
            // The side facing up (horizontal) or left (vertical) gets a double line in the first
            // colour, the three other edges a single line in the other. The double line is drawn
            // last, so it keeps its full length over both ends.
            if (horizontal) {
                line(t.left, t.top, t.left, t.bottom - 1, other);
                line(t.left, t.top, t.right - 1, t.top, first);
                line(t.left, t.top + 1, t.right - 1, t.top + 1, first);
            } else {
                line(t.left, t.top, t.right - 1, t.top, other);
                line(t.left, t.top, t.left, t.bottom - 1, first);
                line(t.left + 1, t.top, t.left + 1, t.bottom - 1, first);
            }
            break;
        }
    }
}

void MinMaxSliderPainter::paintPointer(const SliderPaintState& state) {
    const SliderLayoutInput& in = layout_.input();
    const SliderRect r = layout_.PointerRect(state.position);
    const bool horizontal = in.orientation == borHorizontal;
    const bool dragged = state.draggingMain;
    // Dragging swaps the marking colour from pointerInactive to pointerActive; the styles differ
    // in which part wears it.
    const QColor marked = dragged ? look_.pointerActive : look_.pointerInactive;
    const QColor face = palette_.color(QPalette::Button);
    const QColor highlight = palette_.color(QPalette::Light);
    // The line through the pointer's pixel, across the box inside its frame.
    const int at = layout_.ValueToPixel(state.position);
    // Draws one line across the pointer, offset pixels along the scale from the pixel of the
    // position. An inset of 1 stops it short of the frame at both ends. It uses the same position
    // as r, so the line sits on the box's centre.
    auto across = [&](int offset, int inset, const QColor& colour) {
        if (horizontal) {
            line(at + offset, r.top + inset, at + offset, r.bottom - 1 - inset, colour);
        } else {
            line(r.left + inset, at + offset, r.right - 1 - inset, at + offset, colour);
        }
    };
    switch (in.pointerStyle) {
        case bpsLightBar:
            fill(r, face);
            raisedFrame(r);
            // Three neighbouring lines look like a lit groove: with the position at pixel 50,
            // black lies on 49, the marking colour on 50 and the highlight on 51. This style draws
            // them whatever showIndicator says.
            across(-1, 1, kBlack);
            across(0, 1, marked);
            across(1, 1, highlight);
            break;
        case bpsBar:
            fill(r, dragged ? highlight : face);
            raisedFrame(r);
            if (look_.showIndicator) across(0, 1, marked);
            break;
        case bpsLed: {
            // The whole face already wears the marking colour, so the indicator takes the opposite
            // one of the pair to stand out from it.
            const QColor other = dragged ? look_.pointerInactive : look_.pointerActive;
            fill(r, marked);
            raisedFrame(r);
            // A short white dash near the top left, like light on a lens.
            if (horizontal) {
                line(r.left + 2, r.top + 2, r.left + 2, r.top + 4, kWhite);
            } else {
                line(r.left + 2, r.top + 2, r.left + 4, r.top + 2, kWhite);
            }
            if (look_.showIndicator) {
                // Two 3-pixel marks on the centre line, at both long edges.
                if (horizontal) {
                    // The marks begin just inside the frame: with top 0 and bottom 20 they cover
                    // rows 1 to 3 and 16 to 18, while the frame is on 0 and 19.
                    line(at, r.top + 1, at, r.top + 3, other);
                    line(at, r.bottom - 4, at, r.bottom - 2, other);
                } else {
                    line(r.left + 1, at, r.left + 3, at, other);
                    line(r.right - 4, at, r.right - 2, at, other);
                }
            }
            break;
        }
        case bpsPointer: {
            // Five sides: a box whose tick side runs to a point.
            const bool ticksHigh = in.tickSide == botBottomRight;
            // From here on these are the last pixels covered, not the edges just outside, because
            // the polygon's outline is drawn on its corner points.
            const int l = r.left;
            const int t = r.top;
            const int rr = r.right - 1;
            const int b = r.bottom - 1;
            QPolygon shape;
            if (horizontal) {
                // The point is as deep as half the box is wide, so its sides slant at about 45
                // degrees: with l 10 and rr 20 the straight sides end 5 pixels before b and meet
                // at the tip on b.
                const int point = (rr - l) / 2;
                if (ticksHigh) {
                    shape << QPoint(l, t) << QPoint(rr, t) << QPoint(rr, b - point) << QPoint(at, b)
                          << QPoint(l, b - point);
                } else {
                    shape << QPoint(l, b) << QPoint(rr, b) << QPoint(rr, t + point) << QPoint(at, t)
                          << QPoint(l, t + point);
                }
            } else {
                const int point = (b - t) / 2;
                if (ticksHigh) {
                    shape << QPoint(l, t) << QPoint(rr - point, t) << QPoint(rr, at)
                          << QPoint(rr - point, b) << QPoint(l, b);
                } else {
                    shape << QPoint(rr, t) << QPoint(l + point, t) << QPoint(l, at)
                          << QPoint(l + point, b) << QPoint(rr, b);
                }
            }
            painter_.setRenderHint(QPainter::Antialiasing, false);
            painter_.setPen(kBlack);
            painter_.setBrush(dragged ? highlight : face);
            painter_.drawPolygon(shape);
            painter_.setBrush(Qt::NoBrush);
            break;
        }
    }
}

void MinMaxSliderPainter::paintFocus(const SliderPaintState& state) {
    if (!state.focused) return;
    const SliderLayoutInput& in = layout_.input();
    const QPen dotted(palette_.color(QPalette::WindowText), 1, Qt::DotLine);
    // drawRect fills with the current brush, which would hide the pointer inside the rectangle.
    painter_.setBrush(Qt::NoBrush);
    painter_.setPen(dotted);
    // Without the band there is only the main pointer to choose, so no part is marked and the
    // outer rectangle alone can show the focus.
    if (in.showMinMax) {
        SliderRect r = layout_.PointerRect(state.position);
        if (state.selected == SliderPart::BandMin) r = layout_.BandPointerRect(state.bandMin);
        if (state.selected == SliderPart::BandMax) r = layout_.BandPointerRect(state.bandMax);
        // A one-pixel pen makes drawRect cover one pixel more than the given width. For a box from
        // 10 to 14 the rectangle runs from 8 to 16, which leaves a gap of one pixel on both sides.
        painter_.drawRect(QRect(r.left - 2, r.top - 2, r.width() + 3, r.height() + 3));
    }
    // Less 1 for the same reason: a width of 75 then ends on pixel 74, the last one inside the
    // control.
    if (look_.showFocusRect) painter_.drawRect(QRect(0, 0, in.width - 1, in.height - 1));
}

}  // namespace controls
