/*
 * Measures text against the room it has and shrinks a font until it fits. FitFont calls TextFits
 * once per pixel size, down to a limit the caller normally takes from ReadablePixels.
 */
#include "platform/widgets/TextFit.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace platform::widgets {

bool TextFits(const QFont& font, const QString& text, const QSize& room, int flags) {
    const QFontMetrics metrics(font);
    if ((flags & Qt::TextWordWrap) != 0) {
        // The height is practically unlimited so that the text wraps by width alone; a word that
        // cannot be broken shows up as excess width.
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, text);
        return wrapped.width() <= room.width() && wrapped.height() <= room.height();
    }
    return metrics.size(flags, text).width() <= room.width();
}

int ReadablePixels(const QWidget& window) {
    const QFont font = window.font();
    const double dpi = window.logicalDpiY();
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72.0;
    // A 10 point font at 96 dpi gives 13.33 - 1.33 = 12; the 0.01 keeps rounding noise from
    // lifting that to 13.
    return static_cast<int>(std::ceil(std::max(8.0, pixels - dpi / 72.0) - 0.01));
}

QFont FitFont(const QFont& font, const QString& text, const QSize& room, int flags,
              int smallestPixels) {
    QFont fitted = font;
    if (text.isEmpty()) return fitted;
    int pixels = QFontInfo(font).pixelSize();
    while (pixels > smallestPixels && !TextFits(fitted, text, room, flags)) {
        fitted.setPixelSize(--pixels);
    }
    return fitted;
}

}  // namespace platform::widgets
