#pragma once

#include <QBitmap>
#include <QImage>

namespace updater::skin {

// The skin's masks are drawn the way the updater copies through them: a light pixel
// (bit 1) keeps what lies behind, a dark one (bit 0) lets the picture through. Qt reads
// a mask the other way round (set bits are drawn), so every mask passes through here.
class SkinMask {
  public:
    // The Qt mask of a drawn mask: pixels whose grey value is at least 128 are left out.
    static QBitmap ToQtMask(const QImage& keepBits);

    // The picture with its mask applied as transparency; the picture unchanged when the
    // mask is missing or of another size.
    static QPixmap Apply(const QPixmap& picture, const QImage& keepBits);
};

}  // namespace updater::skin
