/*
 * Looks up embedded skin pictures by number and hands them out as image, pixmap or icon. Image
 * does the search and loading; the other forms build on it, so a failed lookup travels through
 * them as a null object.
 */
#include "updater/skin/SkinPictures.h"

#include <QDir>

#include "updater/skin/SkinMask.h"

namespace updater::skin {

namespace {

// Pictures are named "<id>-<role>.png" after their drawings, so that the folder reads well.
QString PicturePath(int id) {
    const QDir folder(QStringLiteral(":/skin/pictures"));
    // The dash ends the number: 30 finds "30-x.png" but not "300-x.png". Two files for one id
    // count as none.
    const QStringList found =
        folder.entryList({QString::number(id) + QStringLiteral("-*.png")}, QDir::Files);
    if (found.size() != 1) {
        return {};
    }
    return folder.filePath(found.front());
}

}  // namespace

QImage SkinPictures::Image(int id) {
    const QString path = PicturePath(id);
    if (path.isEmpty()) {
        return {};
    }
    const QImage picture(path);
    return picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_ARGB32);
}

QPixmap SkinPictures::Bitmap(int id) {
    const QImage image = Image(id);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon SkinPictures::Icon(int id) {
    const QPixmap picture = Bitmap(id);
    return picture.isNull() ? QIcon() : QIcon(picture);
}

QPixmap SkinPictures::Masked(int pictureId, int maskId) {
    return SkinMask::Apply(Bitmap(pictureId), Image(maskId));
}

}  // namespace updater::skin
