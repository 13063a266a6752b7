/*
 * Paints a value as a row of LED segments along the widget's longer-running axis, chosen by the
 * orientation. The setters only store what they are given and ask for a repaint; paintEvent works
 * out everything from the stored fields each time. It turns the position into a pixel count from
 * the base, then walks the segments from there, picking each one's colour by the scale value at
 * its middle.
 */
#include "program/dialogs/controls/LedBar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "program/dialogs/controls/ControlMath.h"

namespace controls {

LedBar::LedBar(QWidget* parent) : QWidget(parent) {
    // Qt skips erasing the background, so paintEvent has to cover the whole rectangle itself; its
    // first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(12, 100);
}

void LedBar::SetRange(double min, double max) {
    if ((min == min_ && max == max_) || !std::isfinite(min) || !std::isfinite(max)) return;
    min_ = min;
    max_ = max;
    update();
}

void LedBar::SetPosition(double value) {
    // An infinite value is let through, as the clamp in paintEvent turns it into a full or an
    // empty bar; NaN would survive that clamp.
    if (value == position_ || std::isnan(value)) return;
    position_ = value;
    update();
}

void LedBar::SetSectionEnds(double end1, double end2) {
    end1_ = end1;
    end2_ = end2;
    update();
}

void LedBar::SetSectionColors(const QColor& c1, const QColor& c2, const QColor& c3) {
    colour1_ = c1;
    colour2_ = c2;
    colour3_ = c3;
    update();
}

void LedBar::SetOrientation(TLedBarOrientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    update();
}

void LedBar::SetFillReversed(bool on) {
    if (on == reversed_) return;
    reversed_ = on;
    update();
}

void LedBar::SetBackGroundColor(const QColor& colour) {
    if (colour == background_) return;
    background_ = colour;
    update();
}

void LedBar::SetSegments(int size, int spacing) {
    // Beyond any screen a segment is only one: bounded, so the pixel sums cannot overflow.
    segment_ = std::clamp(size, 1, 1 << 24);
    spacing_ = std::clamp(spacing, 0, 1 << 24);
    update();
}

QColor LedBar::OffColor(const QColor& lit) {
    return QColor(lit.red() / 4, lit.green() / 4, lit.blue() / 4);
}

QColor LedBar::sectionColour(double value) const {
    // Both ends belong to the lower section: with ends 60 and 80, exactly 60 still has the first
    // colour.
    if (value <= end1_) return colour1_;
    if (value <= end2_) return colour2_;
    return colour3_;
}

void LedBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    const bool vertical = orientation_ == lboVertical;
    const int length = vertical ? height() : width();
    const int thickness = vertical ? width() : height();
    // In long double: the distance between ends far apart need not fit a double.
    const long double range = static_cast<long double>(max_) - min_;
    // Leaves just the background; going on with equal ends would divide by zero.
    if (length <= 0 || range == 0.0L) return;
    // How many pixels from the base the value reaches.
    const long double reach =
        std::clamp((position_ - static_cast<long double>(min_)) / range, 0.0L, 1.0L) * length;
    const int lit = static_cast<int>(RoundHalfEven(static_cast<double>(reach)));
    for (int start = 0; start < length; start += segment_ + spacing_) {
        const int size = std::min(segment_, length - start);
        const double middle = static_cast<double>(min_ + range * (start + size / 2.0L) / length);
        const QColor on = sectionColour(middle);
        // A segment lights whole once the value passes its first pixel. With segments of 3 and
        // spacing 1, 50 lit pixels light the one at 48 to 50, and the one at 52 stays dark.
        const QColor colour = start < lit ? on : OffColor(on);
        // Offsets run from the base: the bottom (left), or the top (right) reversed.
        const bool fromLowEnd = vertical ? reversed_ : !reversed_;
        // Counted from the far end, the segment's own size comes off too: the first one of 3 on a
        // length of 100 starts at 97.
        const int at = fromLowEnd ? start : length - start - size;
        const QRect segment =
            vertical ? QRect(1, at, thickness - 2, size) : QRect(at, 1, size, thickness - 2);
        painter.fillRect(segment, colour);
    }
}

}  // namespace controls
