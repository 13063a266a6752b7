/*
 * Draws a push button from two vector pictures, one for each position, with the caption on top.
 * Until a valid up picture is set, the button paints as an ordinary QPushButton. Renderers are
 * held by shared pointers, so many buttons can use one parsed pair.
 */
#include "program/shell/PictureButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QSvgRenderer>

#include "program/shell/TDLLRes.h"

namespace shell {
namespace {

constexpr unsigned kStandardUp = 170;
constexpr unsigned kStandardDown = 165;

}  // namespace

PictureButton::PictureButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

PictureButton::~PictureButton() = default;

void PictureButton::setPictures(const QByteArray& up, const QByteArray& down) {
    up_ = std::make_shared<QSvgRenderer>(up);
    down_ = std::make_shared<QSvgRenderer>(down);
    update();
}

void PictureButton::sharePictures(const PictureButton& other) {
    // Only the pointers are shared: a later setPictures on `other` makes new renderers there and
    // leaves this button's pictures as they are.
    up_ = other.up_;
    down_ = other.down_;
    update();
}

bool PictureButton::hasPictures() const {
    return up_ && up_->isValid();
}

void PictureButton::paintEvent(QPaintEvent* event) {
    if (!hasPictures()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown() || isChecked();
    // A missing or invalid down picture falls back to the up one, which hasPictures has already
    // found valid.
    QSvgRenderer& face = pressed && down_ && down_->isValid() ? *down_ : *up_;
    face.render(&painter, QRectF(rect()));

    QRect textArea = rect();
    // The caption moves one pixel right and down with the pressed face.
    if (pressed) textArea.translate(1, 1);
    painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText)
                               : palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void LoadButtonPictures(PictureButton& button, unsigned up, unsigned down) {
    // Without the resource library the button keeps the look it has; instance() is reached only
    // after this test.
    if (!TDLLRes::installed()) return;
    const TDLLRes& resources = TDLLRes::instance();
    button.setPictures(resources.LoadPictureSvg(up), resources.LoadPictureSvg(down));
}

void LoadStandardButtonPictures(PictureButton& button) {
    LoadButtonPictures(button, kStandardUp, kStandardDown);
}

}  // namespace shell
