/*
 * Draws one arrow and turns a held left button into a series of OnClick calls. A press raises
 * held_ and starts repeat_, each tick goes through onRepeat, and the release stops the timer
 * before the base class emits the ordinary click. held_ tells that the button is still pressed,
 * while isDown() also follows the pointer, so leaving the arrow pauses the steps and coming back
 * resumes them.
 */
#include "program/dialogs/controls/TbsTimerSpeedButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace controls {

TbsTimerSpeedButton::TbsTimerSpeedButton(QWidget* parent)
    : QAbstractButton(parent), repeat_([this] { onRepeat(); }) {
    setFocusPolicy(Qt::NoFocus);
    QObject::connect(this, &QAbstractButton::clicked, [this] {
        if (OnClick) OnClick();
    });
}

void TbsTimerSpeedButton::SetGlyph(const QImage& glyph, int numGlyphs) {
    glyph_ = glyph;
    // Kept at one or more because paintEvent divides by it.
    numGlyphs_ = std::max(1, numGlyphs);
    update();
}

void TbsTimerSpeedButton::SetShowFocus(bool show) {
    if (show == showFocus_) return;
    showFocus_ = show;
    update();
}

void TbsTimerSpeedButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (OnPress) OnPress();
        held_ = true;
    }
    QAbstractButton::mousePressEvent(event);
    // The base class sets the down state, so this test has to follow its call.
    if (held_ && isDown()) repeat_.start(kFirstRepeat);
}

void TbsTimerSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        held_ = false;
        repeat_.stop();
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void TbsTimerSpeedButton::onRepeat() {
    // Replaces the longer first wait. Held for 650 ms, the arrow steps at 400, 500 and 600 ms and
    // once more on release: four steps.
    repeat_.setInterval(kRepeat);
    // Only while the arrow is held and the pointer is over it.
    if (!held_ || !isDown()) return;
    try {
        if (OnClick) OnClick();
    } catch (...) {
        // A handler that throws would otherwise be called again at the next tick.
        repeat_.stop();
        throw;
    }
}

void TbsTimerSpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = rect();
    const QPalette& colours = palette();
    painter.fillRect(box, colours.color(QPalette::Button));
    const bool down = isDown();
    // A raised frame, sunken while pressed.
    const QColor topLeft = down ? colours.color(QPalette::Dark) : colours.color(QPalette::Light);
    const QColor bottomRight =
        down ? colours.color(QPalette::Light) : colours.color(QPalette::Dark);
    painter.setPen(topLeft);
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());

    if (!glyph_.isNull()) {
        const int imageWidth = glyph_.width() / numGlyphs_;
        // In a strip 14 wide with two images, the disabled one starts at x = 7; a single image
        // serves both states.
        const int index = !isEnabled() && numGlyphs_ > 1 ? 1 : 0;
        const QRect source(index * imageWidth, 0, imageWidth, glyph_.height());
        QPoint at((width() - imageWidth) / 2, (height() - glyph_.height()) / 2);
        if (down) at += QPoint(1, 1);
        painter.drawImage(at, glyph_, source);
    }
    if (showFocus_) {
        QRect focus = box.adjusted(3, 3, -3, -3);
        if (down) focus.translate(1, 1);
        painter.setPen(QPen(colours.color(QPalette::WindowText), 1, Qt::DotLine));
        // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the -1.
        painter.drawRect(focus.adjusted(0, 0, -1, -1));
    }
}

}  // namespace controls
