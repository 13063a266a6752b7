/*
 * A rotary switch painted as a knob with a ring of labelled marks, turned by mouse or arrow keys.
 * Both kinds of input end in SetPosition, which limits the position, repaints and reports a
 * change. Painting and mouse handling take their angles from the same function, so a click near a
 * mark picks the position drawn there.
 */
#include "program/dialogs/external/CoarseGainSwitch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace dialogs {

namespace {

// The positions sweep 270 degrees, from the lower left clockwise to the lower right.
constexpr double kFirstAngle = 225.0;
constexpr double kSweep = 270.0;

}  // namespace

CoarseGainSwitch::CoarseGainSwitch(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(120, 100);
}

// Callers may pass a position one too far, as the keys do at either end: it is clamped, found
// unchanged and not reported. position_ is set before OnChange runs, so the handler reads the new
// one.
void CoarseGainSwitch::SetPosition(int position) {
    position = std::clamp(position, 0, kPositions - 1);
    if (position == position_) return;
    position_ = position;
    update();
    if (OnChange) OnChange();
}

// Takes the nearest position: 1.4 steps give 1 and 1.6 give 2. Gains below zero or beyond the last
// position end at the nearer end.
int CoarseGainSwitch::PositionOfGain(double gain) {
    return std::clamp(static_cast<int>(std::lround(gain / kStep)), 0, kPositions - 1);
}

QStringList CoarseGainSwitch::Labels() {
    QStringList labels;
    for (int position = 0; position < kPositions; ++position)
        labels << QString::number(GainOfPosition(position));
    return labels;
}

// Runs from 225 degrees down to 225 - 270 = -45, so results can be negative. There must be at
// least two positions, or the divisor is zero.
double CoarseGainSwitch::Angle(int position) {
    // Counter-clockwise from the positive x axis, as trigonometry counts.
    return kFirstAngle - kSweep * position / (kPositions - 1);
}

QPointF CoarseGainSwitch::Centre() const {
    return QPointF(width() / 2.0, height() / 2.0 + 4);
}

// Leaves 20 pixels around the knob for marks and figures, with a floor of 10: the minimum size of
// 120 x 100 gives 50 - 20 = 30.
double CoarseGainSwitch::Radius() const {
    return std::max(10.0, std::min(width(), height()) / 2.0 - 20);
}

void CoarseGainSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = Centre();
    const double radius = Radius();
    const QStringList labels = Labels();
    for (int position = 0; position < kPositions; ++position) {
        const double angle = qDegreesToRadians(Angle(position));
        // The sine is negated because y grows downwards in a widget; mousePressEvent undoes the
        // same flip.
        const QPointF direction(std::cos(angle), -std::sin(angle));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawLine(centre + direction * (radius + 2), centre + direction * (radius + 6));
        const QPointF at = centre + direction * (radius + 14);
        painter.drawText(QRectF(at.x() - 12, at.y() - 8, 24, 16), Qt::AlignCenter,
                         labels[position]);
    }
    painter.setBrush(palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawEllipse(centre, radius, radius);
    const double angle = qDegreesToRadians(Angle(position_));
    const QPointF direction(std::cos(angle), -std::sin(angle));
    painter.setPen(QPen(
        hasFocus() ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText),
        3));
    painter.drawLine(centre + direction * (radius * 0.3), centre + direction * (radius * 0.9));
}

void CoarseGainSwitch::mousePressEvent(QMouseEvent* event) {
    const QPointF offset = event->position() - Centre();
    // At the very centre there is no direction to read, so the press is dropped.
    if (std::hypot(offset.x(), offset.y()) < 1) return;
    const double angle = qRadiansToDegrees(std::atan2(-offset.y(), offset.x()));
    int best = position_;
    double bestDistance = 360;
    for (int position = 0; position < kPositions; ++position) {
        // atan2 yields -180 to 180 while the marks run from 225 to -45, so the difference has to
        // wrap: a click at -135 is 360 away from the mark at 225, which comes to 0. Clicks in the
        // gap at the bottom go to the nearer end.
        double distance = std::fmod(std::abs(Angle(position) - angle), 360.0);
        distance = std::min(distance, 360.0 - distance);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = position;
        }
    }
    setFocus();
    SetPosition(best);
}

void CoarseGainSwitch::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up:
            SetPosition(position_ + 1);
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            SetPosition(position_ - 1);
            break;
        default:
            // The base class ignores the key, which lets Qt offer it to the parent widget.
            QWidget::keyPressEvent(event);
    }
}

}  // namespace dialogs
