#include "updater/skin/SkinPictures.h"

#include <QDir>
#include <QPainter>
#include <QSvgRenderer>

#include "updater/skin/SkinMask.h"

namespace updater::skin {

namespace {

// Drawings are named "<id>-<role>.svg" so that the folder reads well.
QString DrawingPath(int id) {
    const QDir folder(QStringLiteral(":/skin/pictures"));
    const QStringList found =
        folder.entryList({QString::number(id) + QStringLiteral("-*.svg")}, QDir::Files);
    if (found.size() != 1) {
        return {};
    }
    return folder.filePath(found.front());
}

}  // namespace

QImage SkinPictures::Image(int id) {
    const QString path = DrawingPath(id);
    if (path.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || renderer.defaultSize().isEmpty()) {
        return {};
    }
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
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
