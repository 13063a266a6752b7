/*
 * Paints the slider's thumb, a masked picture without behaviour of its own. The slider creates it
 * as its child, has it load the picture and then decides where it sits.
 */
#include "updater/controls/ABitmapSliderButton.h"

#include <QPainter>

#include "updater/skin/SkinMask.h"
#include "updater/skin/SkinPictures.h"

namespace updater::controls {

namespace {
constexpr int kThumbPicture = 333;
constexpr int kThumbMask = 334;
}  // namespace

ABitmapSliderButton::ABitmapSliderButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
}

bool ABitmapSliderButton::LoadBitmaps() {
    SetPicture(skin::SkinPictures::Bitmap(kThumbPicture), skin::SkinPictures::Image(kThumbMask));
    return !picture_.isNull();
}

void ABitmapSliderButton::SetPicture(const QPixmap& picture, const QImage& keepBits) {
    picture_ = skin::SkinMask::Apply(picture, keepBits);
    // The position is lost here, so the owner must place the thumb again; a null picture leaves a
    // 0 by 0 widget.
    setGeometry(QRect(QPoint(0, 0), picture_.size()));
    update();
}

void ABitmapSliderButton::paintEvent(QPaintEvent* /*event*/) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

}  // namespace updater::controls
