/*
 * Paints one LED as three nested fills; the setters repaint only on a change, and the unlit shade
 * is LedBar's, so both controls dim alike.
 */
#include "program/dialogs/controls/LedRectangle.h"

#include <QPainter>

#include "program/dialogs/controls/LedBar.h"

namespace controls {

LedRectangle::LedRectangle(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(14, 14);
}

void LedRectangle::SetActive(bool on) {
    if (on == active_) return;
    active_ = on;
    update();
}

void LedRectangle::SetActiveColor(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void LedRectangle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A sunken edge, the lens inside it.
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    // Leaves the dark fill showing as a one-pixel line at the top and left; the lens then leaves
    // this light one at the bottom and right.
    painter.fillRect(rect().adjusted(1, 1, 0, 0), palette().color(QPalette::Light));
    painter.fillRect(rect().adjusted(1, 1, -1, -1), active_ ? colour_ : LedBar::OffColor(colour_));
}

}  // namespace controls
