/*
 * Stacks an up and a down arrow button in one control and passes their clicks on to OnUpClick and
 * OnDownClick. Mouse presses and keys both choose the arrow that counts as focused, which Space
 * then clicks. The control may lend the keyboard focus to a linked control instead of taking it.
 * Both buttons are children of this widget, so Qt deletes them with it.
 */
#include "program/dialogs/controls/TbsSpinButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "program/dialogs/controls/TbsTimerSpeedButton.h"

namespace controls {

TbsSpinButton::TbsSpinButton(QWidget* parent)
    : QWidget(parent),
      up_(new TbsTimerSpeedButton(this)),
      down_(new TbsTimerSpeedButton(this)),
      focused_(up_) {
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(kMinimumWidth);
    up_->SetGlyph(DefaultGlyph(true), 2);
    down_->SetGlyph(DefaultGlyph(false), 2);
    up_->OnClick = [this] {
        if (OnUpClick) OnUpClick();
    };
    down_->OnClick = [this] {
        if (OnDownClick) OnDownClick();
    };
    up_->OnPress = [this] { arrowPressed(up_); };
    down_->OnPress = [this] { arrowPressed(down_); };
    resize(kMinimumWidth, 17);
    // Called directly because Qt holds back the resize event of a widget that is not yet shown.
    LayoutArrows();
}

// Builds one image with two 7-pixel pictures side by side, the normal arrow in black and the
// disabled one in grey, hence the glyph count of 2.
QImage TbsSpinButton::DefaultGlyph(bool up) {
    constexpr int kSize = 7;
    constexpr int kRows = 4;
    QImage glyph(2 * kSize, kRows, QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    const QColor normal(0, 0, 0);
    const QColor disabled(128, 128, 128);
    for (int row = 0; row < kRows; ++row) {
        // The widest row at the arrow's base.
        const int half = up ? row : kRows - 1 - row;
        // Widens by a pixel on each side per row: the up arrow covers only x = 3 in row 0 and x =
        // 0 to 6 in row 3.
        for (int x = 3 - half; x <= 3 + half; ++x) {
            glyph.setPixelColor(x, row, normal);
            glyph.setPixelColor(kSize + x, row, disabled);
        }
    }
    return glyph;
}

void TbsSpinButton::SetTabStop(bool on) {
    tabStop_ = on;
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

// A null image brings back the default arrow, and its count of 2 then replaces the caller's.
void TbsSpinButton::SetUpGlyph(const QImage& glyph, int numGlyphs) {
    up_->SetGlyph(glyph.isNull() ? DefaultGlyph(true) : glyph, glyph.isNull() ? 2 : numGlyphs);
}

void TbsSpinButton::SetDownGlyph(const QImage& glyph, int numGlyphs) {
    down_->SetGlyph(glyph.isNull() ? DefaultGlyph(false) : glyph, glyph.isNull() ? 2 : numGlyphs);
}

void TbsSpinButton::arrowPressed(TbsTimerSpeedButton* arrow) {
    setFocusedButton(arrow);
    QWidget* control = focusControl_;
    // The linked control gets the focus if it can take it and lacks it; failing that, this widget
    // takes it, but only as a tab stop.
    if (control && (control->focusPolicy() & Qt::TabFocus) && control->isEnabled() &&
        control->isVisible() && !control->hasFocus()) {
        control->setFocus(Qt::MouseFocusReason);
    } else if (tabStop_) {
        setFocus(Qt::MouseFocusReason);
    }
}

void TbsSpinButton::setFocusedButton(TbsTimerSpeedButton* arrow) {
    focused_ = arrow;
    up_->SetShowFocus(hasFocus() && focused_ == up_);
    down_->SetShowFocus(hasFocus() && focused_ == down_);
}

// At height 17 the half is 8: the up arrow fills rows 0 to 7 and the down arrow rows 7 to 16.
void TbsSpinButton::LayoutArrows() {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The two arrows share one pixel row.
    down_->setGeometry(0, half - 1, width(), height() - half + 1);
}

void TbsSpinButton::resizeEvent(QResizeEvent*) {
    LayoutArrows();
}

void TbsSpinButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            focused_->click();
            break;
        case Qt::Key_Up:
            // Moves the focus mark first, so a later Space repeats this arrow.
            setFocusedButton(up_);
            up_->click();
            break;
        case Qt::Key_Down:
            setFocusedButton(down_);
            down_->click();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TbsSpinButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The arrow stays the same; the call redraws its focus mark, which depends on hasFocus().
    setFocusedButton(focused_);
}

void TbsSpinButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    setFocusedButton(focused_);
}

void TbsSpinButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (OnMouseEnter) OnMouseEnter(this);
}

void TbsSpinButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (OnMouseLeave) OnMouseLeave(this);
}

}  // namespace controls
