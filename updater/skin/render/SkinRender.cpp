// Renders the skin's drawings to PNG pictures at their own sizes during the build:
//   updater_skin_render <output folder> <drawing.svg>...
// Each "<name>.svg" becomes "<output folder>/<name>.png". Exits non-zero on the first
// drawing that cannot be read or picture that cannot be written.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

// The ground of a drawing in the key colour, as our drawings write it.
constexpr char kKeyFill[] = "fill=\"#ff00ff\"";

// Every pixel of `drawn` (drawn on nothing) either the key colour, where the drawing
// covers less than half of it, or the drawing's colour there, whole.
QImage KeyedPicture(const QImage& drawn) {
    QImage keyed = drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        for (int x = 0; x < keyed.width(); ++x) {
            const QRgb pixel = keyed.pixel(x, y);
            keyed.setPixel(x, y,
                           qAlpha(pixel) < 128 ? qRgb(255, 0, 255)
                                               : qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)));
        }
    }
    return keyed;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: updater_skin_render <output folder> <drawing.svg>...\n");
        return 2;
    }
    const QDir output(arguments.at(1));
    if (!QDir().mkpath(output.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(output.path()));
        return 1;
    }
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString drawing = arguments.at(i);
        QFile file(drawing);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the drawing %s\n", qPrintable(drawing));
            return 1;
        }
        QByteArray source = file.readAll();
        // A picture whose key colour the program cuts away must have no pixel mixed from
        // it: a smoothed edge over magenta stays purple once the magenta is gone, and
        // shows as such wherever the picture is drawn (at a scaled screen pure magenta
        // too). Such a drawing is drawn without its key-coloured ground, and each pixel
        // then becomes either the key colour or the drawing's own colour.
        const bool keyed = source.contains(kKeyFill);
        if (keyed) source.replace(kKeyFill, "fill=\"none\"");
        QSvgRenderer renderer(source);
        if (!renderer.isValid() || renderer.defaultSize().isEmpty()) {
            std::fprintf(stderr, "cannot read the drawing %s\n", qPrintable(drawing));
            return 1;
        }
        QImage picture(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        if (keyed) picture = KeyedPicture(picture);
        const QString target = output.filePath(QFileInfo(drawing).completeBaseName() + ".png");
        if (!picture.convertToFormat(QImage::Format_ARGB32).save(target, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
