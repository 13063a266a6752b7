#include "updater/controls/ACaptionButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>

#include "updater/controls/TextFit.h"
#include "updater/skin/SkinMask.h"
#include "updater/skin/SkinPictures.h"

namespace updater::controls {

namespace {

constexpr int kCaptionInset = 4;

QPixmap PictureOf(int id) {
    return id == 0 ? QPixmap() : skin::SkinPictures::Bitmap(id);
}

// The normal picture washed out to light grey, for a button that has no disabled
// picture of its own: it must not look as if it could be clicked.
QPixmap Greyed(const QPixmap& normal) {
    QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int light = 160 + qGray(line[x]) * 95 / 255;
            line[x] = qRgba(light, light, light, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

}  // namespace

ACaptionButton::ACaptionButton(QWidget* parent) : QAbstractButton(parent) {
    setAutoFillBackground(false);
    // A button enabled under a resting mouse lights up at the mouse's next move.
    setMouseTracking(true);
}

bool ACaptionButton::LoadBitmaps(int normal, int pressed, int focus, int disabled) {
    SetBitmaps(PictureOf(normal), PictureOf(pressed), PictureOf(focus), PictureOf(disabled));
    return !normal_.isNull();
}

void ACaptionButton::SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focus,
                                const QPixmap& disabled) {
    normal_ = normal;
    pressed_ = pressed;
    focus_ = focus;
    disabled_ = disabled;
    updateGeometry();
    update();
}

bool ACaptionButton::LoadMask(int id) {
    SetMaskBits(id == 0 ? QImage() : skin::SkinPictures::Image(id));
    return hasMask_;
}

void ACaptionButton::SetMaskBits(const QImage& keepBits) {
    mask_ = skin::SkinMask::ToQtMask(keepBits);
    hasMask_ = !mask_.isNull();
    update();
}

void ACaptionButton::SizeToContent() {
    if (!normal_.isNull()) resize(normal_.size());
}

QSize ACaptionButton::sizeHint() const {
    return normal_.isNull() ? QSize(16, 16) : normal_.size();
}

void ACaptionButton::SetPressed(bool pressed) {
    if (pressedState_ == pressed) return;
    pressedState_ = pressed;
    update();
}

void ACaptionButton::enterEvent(QEnterEvent* event) {
    // A disabled button takes no mouse input, so it does not light up either.
    if (isEnabled() && !hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void ACaptionButton::mouseMoveEvent(QMouseEvent* event) {
    if (isEnabled() && !hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void ACaptionButton::leaveEvent(QEvent* event) {
    if (hover_) {
        hover_ = false;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

QSize ACaptionButton::CaptionRoom() const {
    // Inside the focus frame, which lies 3 pixels around the caption, and the
    // button's edge.
    return size() - QSize(2 * kCaptionInset, 0);
}

int ACaptionButton::CaptionFlags() const {
    return Qt::TextSingleLine |
           (style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this) ? Qt::TextShowMnemonic
                                                                            : Qt::TextHideMnemonic);
}

QFont ACaptionButton::CaptionFont(bool down) const {
    QFont captionFont = font();
    if (down) captionFont.setWeight(QFont::Bold);
    return FitFont(captionFont, text(), CaptionRoom(), CaptionFlags(), ReadablePixels(*window()));
}

void ACaptionButton::paintEvent(QPaintEvent* /*event*/) {
    // 1. The picture and whether the button is drawn down.
    const bool down = IsPressed() && !pressed_.isNull();
    bool focusFrame = false;
    bool grey = false;
    QPixmap picture = normal_;
    if (down) {
        picture = pressed_;
    } else if (hasFocus() && !focus_.isNull()) {
        focusFrame = true;
    } else if (!isEnabled()) {
        picture = disabled_.isNull() ? Greyed(normal_) : disabled_;
        grey = true;
    } else if (hover_ && !focus_.isNull()) {
        picture = focus_;
    }
    if (picture.isNull()) {
        return;
    }

    // 2.-5. Caption, focus frame and sunken frame are drawn on a copy of the picture.
    QPixmap canvas = picture.copy();
    const int width = canvas.width();
    const int height = canvas.height();
    {
        QPainter painter(&canvas);
        painter.setFont(CaptionFont(down));
        painter.setPen(grey ? palette().color(QPalette::Disabled, QPalette::WindowText)
                            : QColor(Qt::black));
        const int mnemonic = CaptionFlags() & (Qt::TextShowMnemonic | Qt::TextHideMnemonic);
        const QSize extent = painter.fontMetrics().size(Qt::TextSingleLine | mnemonic, text());
        QRect textRect(
            QPoint((rect().width() - extent.width()) / 2, (rect().height() - extent.height()) / 2),
            extent);
        if (down) textRect.translate(1, 1);
        // Not cut at the measured extent: the underlined letter, shaped apart from its
        // neighbours, can make the drawn caption a little wider.
        painter.drawText(
            textRect,
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip | mnemonic,
            text());

        if (focusFrame) {
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(textRect.adjusted(-3, -3, 2, 2));
        }
        if (down) {
            // The sunken frame: light at the right and bottom, dark at the left and top.
            painter.setPen(QPen(Qt::white, 1));
            painter.drawLine(width - 1, 0, width - 1, height - 2);
            painter.drawLine(width - 1, height - 2, 0, height - 2);
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(0, height - 1, 0, 0);
            painter.drawLine(0, 0, width - 1, 0);
        }
    }

    // 6. Onto the button, through the mask when there is one.
    QPainter painter(this);
    if (hasMask_) painter.setClipRegion(QRegion(mask_));
    painter.drawPixmap(0, 0, canvas);
}

}  // namespace updater::controls
