#include "platform/widgets/TextFit.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QRect>

namespace platform::widgets {

bool TextFits(const QFont& font, const QString& text, const QSize& room, int flags) {
    const QFontMetrics metrics(font);
    if ((flags & Qt::TextWordWrap) != 0) {
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, text);
        return wrapped.width() <= room.width() && wrapped.height() <= room.height();
    }
    return metrics.size(flags, text).width() <= room.width();
}

QFont FitFont(const QFont& font, const QString& text, const QSize& room, int flags) {
    QFont fitted = font;
    if (text.isEmpty()) return fitted;
    int pixels = QFontInfo(font).pixelSize();
    while (pixels > kSmallestFitPixels && !TextFits(fitted, text, room, flags)) {
        fitted.setPixelSize(--pixels);
    }
    return fitted;
}

}  // namespace platform::widgets
