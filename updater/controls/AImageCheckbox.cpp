/*
 * Draws a two-icon check box with text and flips its integer state on a left press. That integer
 * is separate from QAbstractButton's own checked flag, so isChecked() and toggled() do not follow
 * it. A state change schedules a repaint, which picks the icon from the integer and fits the text
 * font to the same room the text is drawn in.
 */
#include "updater/controls/AImageCheckbox.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "updater/controls/TextFit.h"
#include "updater/skin/SkinPictures.h"

namespace updater::controls {

namespace {
constexpr int kIconSize = 32;
constexpr int kTextLeft = 35;
}  // namespace

AImageCheckbox::AImageCheckbox(QWidget* parent)
    : QAbstractButton(parent),
      checked_(skin::SkinPictures::Icon(206)),
      unchecked_(skin::SkinPictures::Icon(205)) {}

void AImageCheckbox::SetCheckState(int state) {
    checkState_ = state;
    update();
}

void AImageCheckbox::mousePressEvent(QMouseEvent* event) {
    // The base class emits pressed() in here, so a slot on it still reads the old state;
    // clicked(), sent on release, finds the new one.
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Only a cleared state becomes checked; any other value, drawn or not as
        // checked, is cleared.
        SetCheckState(checkState_ == 0 ? 1 : 0);
    }
}

void AImageCheckbox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QIcon& icon = checkState_ == 1 ? checked_ : unchecked_;
    // Centred vertically, then 2 pixels lower: in a control 40 high the icon's top is (40 - 32) /
    // 2 + 2 = 6.
    icon.paint(&painter, QRect(0, (height() - kIconSize) / 2 + 2, kIconSize, kIconSize));
    painter.setPen(Qt::white);
    painter.setFont(TextFont());
    painter.drawText(QRect(QPoint(kTextLeft, 0), TextRoom()), kTextFlags, text());
}

QSize AImageCheckbox::TextRoom() const {
    // A control narrower than 35 pixels gives a width of 0, not a negative one.
    return QSize(std::max(0, width() - kTextLeft), height());
}

QFont AImageCheckbox::TextFont() const {
    return FitFont(font(), text(), TextRoom(), kTextFlags, ReadablePixels(*window()));
}

}  // namespace updater::controls
