#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace updater::skin {

// The skin's pictures by resource id, rendered from their drawings when the program is
// built, each at the size its role fixes. An id without a drawing gives a null picture,
// which callers treat as "no bitmap".
class SkinPictures {
  public:
    // The picture at its own size (ARGB32), null when the id has none.
    static QImage Image(int id);
    static QPixmap Bitmap(int id);
    static QIcon Icon(int id);

    // A picture cut by its 1-bit mask (see SkinMask); the bare picture when the mask id
    // has no drawing.
    static QPixmap Masked(int pictureId, int maskId);
};

}  // namespace updater::skin
