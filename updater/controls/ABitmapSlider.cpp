/*
 * Draws a slider from skin pictures while QSlider keeps the value, the range and the dragging. The
 * thumb is a child widget laid over the style's handle: PlaceThumb asks for the handle's rectangle
 * afresh on each paint, mouse move, resize and slider change. The owner may load the track and
 * create the thumb in either order, since placing does nothing while there is no thumb.
 */
#include "updater/controls/ABitmapSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "updater/controls/ABitmapSliderButton.h"
#include "updater/skin/SkinMask.h"
#include "updater/skin/SkinPictures.h"

namespace updater::controls {

namespace {
constexpr int kTrackPicture = 331;
constexpr int kTrackMask = 332;
}  // namespace

ABitmapSlider::ABitmapSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setAutoFillBackground(false);
}

void ABitmapSlider::LoadBitmaps() {
    SetTrack(skin::SkinPictures::Bitmap(kTrackPicture), skin::SkinPictures::Image(kTrackMask));
}

void ABitmapSlider::SetTrack(const QPixmap& track, const QImage& keepBits) {
    track_ = skin::SkinMask::Apply(track, keepBits);
    if (!track_.isNull()) resize(track_.size());
    update();
}

void ABitmapSlider::CreateThumb() {
    if (thumb_ != nullptr) return;
    thumb_ = new ABitmapSliderButton(this);
    thumb_->setGeometry(QRect());
    // Loading puts the thumb back at (0, 0) in its picture's size, so PlaceThumb has to come after
    // it.
    thumb_->LoadBitmaps();
    thumb_->show();
    PlaceThumb();
}

void ABitmapSlider::SetThumbTop(int top) {
    thumbTop_ = top;
    PlaceThumb();
}

QRect ABitmapSlider::HandleRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void ABitmapSlider::PlaceThumb() {
    if (thumb_ == nullptr) return;
    const QRect handle = HandleRect();
    // Integer division truncates toward zero, as the placement rule asks.
    const int left = handle.left() + (thumb_->PictureSize().width() - handle.width()) / 2;
    thumb_->setGeometry(left, thumbTop_, thumb_->width(), thumb_->height());
    thumb_->update();
}

void ABitmapSlider::paintEvent(QPaintEvent* /*event*/) {
    if (thumb_ == nullptr) return;
    if (!track_.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, track_);
    }
    PlaceThumb();
}

// With tracking off a drag moves the handle without changing the value, so sliderChange does not
// run; the base class goes first to move the handle.
void ABitmapSlider::mouseMoveEvent(QMouseEvent* event) {
    QSlider::mouseMoveEvent(event);
    PlaceThumb();
}

void ABitmapSlider::resizeEvent(QResizeEvent* event) {
    QSlider::resizeEvent(event);
    PlaceThumb();
}

// Value and range changes made by code, without the mouse, reach the thumb here.
void ABitmapSlider::sliderChange(SliderChange change) {
    QSlider::sliderChange(change);
    PlaceThumb();
}

}  // namespace updater::controls
