/*
 * Draws a button from two SVG pictures and decides where its caption goes. The number of the up
 * picture selects between two layouts: the picture fills the button under the caption, or it
 * stands at the left with the caption beside it. The caption's room and flags and the painting all
 * start from the same picture rectangle, which is empty in the first layout, so they stay in step.
 * Without a valid up picture the base class paints instead.
 */
#include "program/dialogs/controls/ImageToggleButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QSvgRenderer>
#include <algorithm>
#include <iterator>

#include "program/dialogs/controls/TextFit.h"
#include "program/shell/TDLLRes.h"

namespace controls {
namespace {

// The pictures of the resource library that stand beside their caption rather than
// under it: the on/off switch, the unlit lamp of a toggle that is up, the loudspeaker
// of a pressed mute button and the volume arrows.
constexpr unsigned kBeside[] = {159, 160, 147, 154, 236, 237, 238, 239};
// Between the picture, the caption and the button's edges.
constexpr int kGap = 3;

}  // namespace

ImageToggleButton::ImageToggleButton(const QString& caption, QWidget* parent)
    : shell::PictureButton(caption, parent) {
    setCheckable(true);
    // OnClick is looked up at each click, so it may be set or replaced after construction. Qt
    // emits clicked for real clicks but not for setChecked or setDown, which is what keeps SetDown
    // silent.
    QObject::connect(this, &QAbstractButton::clicked, [this] {
        if (OnClick) OnClick();
    });
}

void ImageToggleButton::SetPictures(unsigned up, unsigned down) {
    upPicture_ = up;
    downPicture_ = down;
    // The numbers are stored before this return, so UpPicture and DownPicture answer even when
    // nothing can be drawn from them.
    if (!shell::TDLLRes::installed()) return;
    const shell::TDLLRes& resources = shell::TDLLRes::instance();
    const QByteArray upDrawing = resources.LoadPictureSvg(up);
    const QByteArray downDrawing = resources.LoadPictureSvg(down);
    up_ = std::make_shared<QSvgRenderer>(upDrawing);
    down_ = std::make_shared<QSvgRenderer>(downDrawing);
    setPictures(upDrawing, downDrawing);
}

void ImageToggleButton::SetToggle(bool on) {
    // Read before the mode changes, because Down takes its answer from the checked state or the
    // pressed state depending on that mode. A button held down stays down when it becomes a
    // toggle; a toggle that becomes a push button comes up.
    const bool down = Down();
    setCheckable(on);
    SetDown(down && on);
}

void ImageToggleButton::SetDown(bool down) {
    if (isCheckable()) {
        setChecked(down);
    } else {
        setDown(down);
    }
    update();
}

bool ImageToggleButton::IsBeside() const {
    return !text().isEmpty() && up_ && up_->isValid() &&
           std::find(std::begin(kBeside), std::end(kBeside), upPicture_) != std::end(kBeside);
}

QRect ImageToggleButton::PictureBeside() const {
    if (!IsBeside()) return {};
    const QSize shape = up_->defaultSize();
    const int high = std::max(1, height() - 2 * kGap);
    const int wide = shape.height() > 0 ? high * shape.width() / shape.height() : high;
    // A narrow button gives its caption what it needs, down to a quarter of the button
    // for the picture; the caption keeps at least half the button.
    const int caption =
        QFontMetrics(font()).size(Qt::TextShowMnemonic | Qt::TextSingleLine, text()).width();
    // The three gaps are the left edge, the space between picture and caption, and the right edge.
    const int room = width() - 3 * kGap - caption;
    const int fitted = std::clamp(std::min(wide, room), std::max(1, width() / 4),
                                  std::max(1, std::min(wide, width() / 2 - kGap)));
    // The height shrinks in the ratio of the width, so the drawing keeps its shape: 24 high and 48
    // wide, fitted to 31, becomes 15 high.
    const int fittedHigh = wide > 0 ? high * fitted / wide : high;
    return {kGap, (height() - fittedHigh) / 2, std::max(1, fitted), std::max(1, fittedHigh)};
}

QSize ImageToggleButton::sizeHint() const {
    const QSize hint = shell::PictureButton::sizeHint();
    if (!IsBeside()) return hint;
    const QSize shape = up_->defaultSize();
    const int high = std::max(1, hint.height() - 2 * kGap);
    const int wide = shape.height() > 0 ? high * shape.width() / shape.height() : high;
    const int caption =
        QFontMetrics(font()).size(Qt::TextShowMnemonic | Qt::TextSingleLine, text()).width();
    // One gap more than PictureBeside subtracts, so at the hinted width the caption is not what
    // narrows the picture.
    return {std::max(hint.width(), 4 * kGap + wide + caption), hint.height()};
}

QRect ImageToggleButton::CaptionRoom() const {
    const QRect picture = PictureBeside();
    // QRect::right is the last pixel inside, hence the 1. A picture at 3 that is 31 wide ends at
    // 33, so the caption starts at 37.
    const int left = picture.isEmpty() ? kGap : picture.right() + 1 + kGap;
    return {left, 0, std::max(0, width() - left - kGap), height()};
}

int ImageToggleButton::CaptionFlags() const {
    // A single line where it fits; otherwise a caption beside a picture takes a second.
    if (PictureBeside().isEmpty() ||
        TextFits(font(), text(), CaptionRoom().size(), Qt::TextShowMnemonic))
        return Qt::TextShowMnemonic;
    return Qt::TextShowMnemonic | Qt::TextWordWrap;
}

QFont ImageToggleButton::CaptionFont() const {
    return font();
}

void ImageToggleButton::paintEvent(QPaintEvent* event) {
    if (!up_ || !up_->isValid()) {
        shell::PictureButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown() || isChecked();
    // A pressed button whose down picture is missing or invalid keeps the up picture.
    QSvgRenderer& face = pressed && down_ && down_->isValid() ? *down_ : *up_;
    const QRect picture = PictureBeside();
    face.render(&painter, QRectF(picture.isEmpty() ? rect() : picture));

    if (!text().isEmpty()) {
        QRect room = CaptionRoom();
        // Only a caption on the button's face moves with the press; one beside a picture stays
        // still.
        if (pressed && picture.isEmpty()) room.translate(1, 1);
        painter.setFont(CaptionFont());
        painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText)
                                   : palette().color(QPalette::Disabled, QPalette::ButtonText));
        const int align = picture.isEmpty() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
        painter.drawText(room, align | CaptionFlags(), text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

}  // namespace controls
