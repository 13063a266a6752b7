/*
 * Cuts pictures to shape by a mask image: light mask pixels let the background through, dark ones
 * show the picture. Apply checks the sizes and has ToQtMask turn the mask into the bitmap Qt
 * expects.
 */
#include "updater/skin/SkinMask.h"

namespace updater::skin {

QBitmap SkinMask::ToQtMask(const QImage& keepBits) {
    if (keepBits.isNull()) {
        return {};
    }
    const QImage source = keepBits.convertToFormat(QImage::Format_ARGB32);
    // Index 1 is black, which QBitmap takes as a set (drawn) bit.
    QImage mono(source.size(), QImage::Format_MonoLSB);
    mono.setColorCount(2);
    mono.setColor(0, qRgb(255, 255, 255));
    mono.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // A grey of 128 gives 0, not drawn; 127 gives 1, drawn.
            const bool keepBehind = qGray(source.pixel(x, y)) >= 128;
            mono.setPixel(x, y, keepBehind ? 0U : 1U);
        }
    }
    return QBitmap::fromImage(mono);
}

QPixmap SkinMask::Apply(const QPixmap& picture, const QImage& keepBits) {
    // Without a mask of exactly the picture's size, the picture comes back uncut.
    if (picture.isNull() || keepBits.isNull() || keepBits.size() != picture.size()) {
        return picture;
    }
    QPixmap masked = picture;
    masked.setMask(ToQtMask(keepBits));
    return masked;
}

}  // namespace updater::skin
