/*
 * Draws a level bar with a peak marker from cached images. The setters store their value and ask
 * for a repaint, and those that alter the line colours or the direction also mark bar_ as dirty.
 * paintEvent rebuilds bar_ when needed, copies its lit lines over the background in buffer_, adds
 * the marker and puts the result on the widget. The marker's fall-back also happens in paintEvent,
 * so OnPeakChange can be raised during a paint; the timer merely asks for that paint.
 */
#include "program/dialogs/controls/TbsMeter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace controls {
namespace {

constexpr int kDefaultWidth = 10;
constexpr int kDefaultHeight = 100;

}  // namespace

TbsMeter::TbsMeter(QWidget* parent) : QWidget(parent), timer_([this] { onTimer(); }) {
    // paintEvent covers the whole widget from buffer_, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kDefaultWidth, kDefaultHeight);
    timer_.start(kTimerInterval);
}

// Section colours hold red in the lowest byte, then green, then blue, unlike QRgb: 0x0000FF is
// pure red here.
QColor TbsMeter::sectionColor(std::uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void TbsMeter::setSection(std::uint32_t& field, const QColor& colour) {
    const std::uint32_t value = MeterScale::Rgb(colour.red(), colour.green(), colour.blue());
    if (value == field) return;
    field = value;
    barDirty_ = true;
    update();
}

void TbsMeter::SetLevel(double value) {
    if (value == level_ || std::isnan(value)) return;
    // The range starts as 0 to 0, so a level set before the limits is clamped to 0.
    level_ = std::clamp(value, levelMin_, std::max(levelMin_, levelMax_));
    // On a reversed scale the marker follows the lowest level instead of the highest.
    const bool beyondMarker = reverse_ ? level_ < markerLevel_ : level_ > markerLevel_;
    if (beyondMarker) setMarker(level_);
    if (OnLevelChange) OnLevelChange();
    update();
}

// The negated range test also turns NaN away. The repaint is left to the callers, because
// paintEvent calls this too and an update from there would queue another paint.
bool TbsMeter::setMarker(double value) {
    if (value == markerLevel_ || !(value >= levelMin_ && value <= levelMax_)) return false;
    markerLevel_ = value;
    if (OnPeakChange) OnPeakChange();
    return true;
}

void TbsMeter::SetPeakMarkerLevel(double value) {
    if (setMarker(value)) update();
}

void TbsMeter::SetLevelMax(double value) {
    if (value == levelMax_ || !std::isfinite(value) || value < levelMin_) return;
    levelMax_ = value;
    afterRangeChange();
}

// The limits must stay in order at each step. From the initial 0 to 0, a range of 20 to 100 needs
// the maximum set first, and one of -60 to -10 the minimum.
void TbsMeter::SetLevelMin(double value) {
    if (value == levelMin_ || !std::isfinite(value) || !(value < levelMax_)) return;
    levelMin_ = value;
    afterRangeChange();
}

// Called after the new limit is stored, since setMarker checks against it. The level is moved
// without OnLevelChange, while a moved marker raises OnPeakChange.
void TbsMeter::afterRangeChange() {
    level_ = std::clamp(level_, levelMin_, levelMax_);
    if (markerLevel_ > levelMax_) setMarker(levelMax_);
    if (markerLevel_ < levelMin_) setMarker(levelMin_);
    update();
}

// The three positions stay strictly ascending, the one being set pushing the others along: with
// the others at 60 and 61, setting 70 moves them to 71 and 72. The bound of 98 leaves room for 99
// and 100.
void TbsMeter::SetColorPos1(int value) {
    if (value < 0 || value > 98 || value == sections_.pos1) return;
    sections_.pos1 = value;
    sections_.pos2 = std::max(sections_.pos2, value + 1);
    sections_.pos3 = std::max(sections_.pos3, sections_.pos2 + 1);
    barDirty_ = true;
    update();
}

void TbsMeter::SetColorPos2(int value) {
    if (value < 1 || value > 99 || value == sections_.pos2) return;
    sections_.pos2 = value;
    sections_.pos3 = std::max(sections_.pos3, value + 1);
    sections_.pos1 = std::min(sections_.pos1, value - 1);
    barDirty_ = true;
    update();
}

// Pushes downwards: with the others at 48 and 60, setting 50 makes the second 49 and leaves the
// first at 48. The lower bound of 2 leaves room for 1 and 0.
void TbsMeter::SetColorPos3(int value) {
    if (value < 2 || value > 100 || value == sections_.pos3) return;
    sections_.pos3 = value;
    sections_.pos2 = std::min(sections_.pos2, value - 1);
    sections_.pos1 = std::min(sections_.pos1, sections_.pos2 - 1);
    barDirty_ = true;
    update();
}

void TbsMeter::SetColorMidPos1(int value) {
    if (value < 1 || value > 99 || value == sections_.midPos1) return;
    sections_.midPos1 = value;
    barDirty_ = true;
    update();
}

void TbsMeter::SetColorMidPos2(int value) {
    if (value < 1 || value > 99 || value == sections_.midPos2) return;
    sections_.midPos2 = value;
    barDirty_ = true;
    update();
}

void TbsMeter::SetOrientation(TmeterOrientation orientation) {
    if (orientation == orientation_) return;
    const bool wasUpright = upright();
    orientation_ = orientation;
    // Changing between upright and lying swaps the sides, so 10 by 100 becomes 100 by 10. Turning
    // around on the same axis keeps the size.
    if (wasUpright != upright()) resize(height(), width());
    barDirty_ = true;
    update();
}

void TbsMeter::SetReverseScale(bool on) {
    if (on == reverse_) return;
    reverse_ = on;
    barDirty_ = true;
    update();
}

void TbsMeter::SetBackGroundColor(const QColor& colour) {
    if (colour == background_) return;
    background_ = colour;
    update();
}

void TbsMeter::SetPeakMarkerEnabled(bool on) {
    if (on == markerEnabled_) return;
    markerEnabled_ = on;
    if (on) {
        timer_.start(kTimerInterval);
    } else {
        // Only the periodic repaint stops; SetLevel goes on moving the marker level while it is
        // hidden.
        timer_.stop();
    }
    update();
}

void TbsMeter::SetPeakMarkerColor(const QColor& colour) {
    if (colour == markerColor_) return;
    markerColor_ = colour;
    update();
}

void TbsMeter::SetPeakClipEnabled(bool on) {
    if (on == clipEnabled_) return;
    clipEnabled_ = on;
    update();
}

void TbsMeter::SetPeakClipColor(const QColor& colour) {
    if (colour == clipColor_) return;
    clipColor_ = colour;
    update();
}

void TbsMeter::SetPeakHold(bool on) {
    peakHold_ = on;
    update();
}

bool TbsMeter::fallBackDue() const {
    // Until the first fall-back lastFallBack_ holds no real time, so the first one is due at once.
    return !fellBack_ || platform::Clock::current().now() - lastFallBack_ >= markerDelay_;
}

void TbsMeter::onTimer() {
    if (markerEnabled_ && fallBackDue()) update();
}

int TbsMeter::length() const {
    return upright() ? height() : width();
}

// Where line 0 lies: at the top or left edge, or at the far one (coordinate L).
bool TbsMeter::baseAtLowEnd() const {
    const bool low = orientation_ == morDown || orientation_ == morRight;
    // Reversing swaps the ends: morUp starts at the bottom, and at the top when reversed.
    return low != reverse_;
}

void TbsMeter::fillLine(QImage& image, int at, QRgb colour) const {
    if (upright()) {
        if (at < 0 || at >= image.height()) return;
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(at)), image.width(), colour);
    } else {
        if (at < 0 || at >= image.width()) return;
        for (int y = 0; y < image.height(); ++y) {
            reinterpret_cast<QRgb*>(image.scanLine(y))[at] = colour;
        }
    }
}

void TbsMeter::rebuildBar() {
    bar_ = QImage(size(), QImage::Format_RGB32);
    const int L = length();
    const bool low = baseAtLowEnd();
    for (int at = 0; at < L; ++at) {
        // With a far base the coordinates 0 to L - 1 take the lines L down to 1, so the colours
        // run from the base whichever end it is.
        const int i = low ? at : L - at;
        const std::uint32_t c = MeterScale::PositionColor(i, L, sections_);
        fillLine(bar_, at, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
    barDirty_ = false;
}

void TbsMeter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    barDirty_ = true;
}

void TbsMeter::paintEvent(QPaintEvent*) {
    // Each due paint restarts the delay, even when the marker already stands at the level. Under
    // PeakHold this step is skipped and the marker stays.
    if (!peakHold_ && fallBackDue()) {
        setMarker(level_);
        lastFallBack_ = platform::Clock::current().now();
        fellBack_ = true;
    }
    if (width() <= 0 || height() <= 0) return;
    if (barDirty_ || bar_.size() != size()) rebuildBar();
    if (buffer_.size() != size()) buffer_ = QImage(size(), QImage::Format_RGB32);
    buffer_.fill(background_);

    const int L = length();
    const bool low = baseAtLowEnd();
    const int n =
        std::clamp(MeterScale::LineCount(level_, levelMin_, levelMax_, L, reverse_), 0, L);
    // Lines 0..n from the base; the line at coordinate L lies just outside.
    const int first = low ? 0 : L - n;
    const int last = std::min(low ? n : L, L - 1);
    {
        // The inner block ends this painter before fillLine writes to the same image through
        // scanLine.
        QPainter back(&buffer_);
        // With L 100 and n 30 a far base copies coordinates 70 to 99 and a near one 0 to 30. At n
        // 0 the far base has first 100 and last 99, so nothing is copied.
        if (last >= first) {
            const QRect lines = upright() ? QRect(0, first, width(), last - first + 1)
                                          : QRect(first, 0, last - first + 1, height());
            back.drawImage(lines.topLeft(), bar_, lines);
        }
    }
    if (markerEnabled_) {
        const int m = MeterScale::LineCount(markerLevel_, levelMin_, levelMax_, L, reverse_);
        // The clip colour applies at the end the marker moves towards: the maximum, or the minimum
        // on a reversed scale.
        const bool clipped = reverse_ ? markerLevel_ <= levelMin_ : markerLevel_ >= levelMax_;
        const QColor colour = clipEnabled_ && clipped ? clipColor_ : markerColor_;
        fillLine(buffer_, low ? m : L - m, colour.rgb());
    }
    QPainter(this).drawImage(0, 0, buffer_);
}

}  // namespace controls
