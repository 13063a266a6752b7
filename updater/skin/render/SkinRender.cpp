// Renders the skin's drawings to PNG pictures at their own sizes during the build:
//   updater_skin_render <output folder> <drawing.svg>...
// Each "<name>.svg" becomes "<output folder>/<name>.png". Exits non-zero on the first
// drawing that cannot be read or picture that cannot be written.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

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
        QSvgRenderer renderer(drawing);
        if (!renderer.isValid() || renderer.defaultSize().isEmpty()) {
            std::fprintf(stderr, "cannot read the drawing %s\n", qPrintable(drawing));
            return 1;
        }
        QImage picture(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        const QString target = output.filePath(QFileInfo(drawing).completeBaseName() + ".png");
        if (!picture.convertToFormat(QImage::Format_ARGB32).save(target, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
