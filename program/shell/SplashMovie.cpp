/*
 * Paints product and system texts over the movie's drawing and turns a left click into a "close"
 * command. The texts are read from the movie's variables during each paint, so a changed variable
 * shows at the next repaint. The text rectangles are constants, which works because the
 * constructor fixes the widget's size.
 */
#include "program/shell/SplashMovie.h"

#include <QMouseEvent>
#include <QPainter>

#include "program/shell/MovieCatalog.h"

namespace shell {

SplashMovie::SplashMovie(const QByteArray& drawing, QWidget* parent)
    : MovieView(MovieCatalog::kSplashMovie, drawing, parent) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void SplashMovie::paintOverlay(QPainter& painter) {
    // Placed to sit on the drawing: the name above its rule, the notice in its band.
    QFont font = painter.font();
    painter.setPen(QColor(0xF2, 0xF7, 0xFC));

    // The font is a local copy: a change of size or weight reaches the painter only through
    // setFont.
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(24, 40, 320, 48), Qt::AlignLeft | Qt::AlignBottom,
                     GetVariable(QStringLiteral("lblProductName")));

    font.setPixelSize(15);
    font.setBold(false);
    painter.setFont(font);
    const QString version = GetVariable(QStringLiteral("lblVersion"));
    // Without this test an unset version would leave the bare word "Version" on the splash.
    if (!version.isEmpty()) {
        painter.drawText(QRect(24, 102, 320, 22), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Version ") + version);
    }

    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(0xB9, 0xD3, 0xEA));
    painter.drawText(QRect(24, 196, 432, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     GetVariable(QStringLiteral("lblWindows")));
    painter.drawText(QRect(24, 216, 432, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     GetVariable(QStringLiteral("lblAvailableMemory")));
    painter.drawText(QRect(16, 266, 448, 28), Qt::AlignLeft | Qt::AlignVCenter,
                     GetVariable(QStringLiteral("lblCopyright")));
}

void SplashMovie::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) sendCommand(QStringLiteral("close"));
    // Accepted for the other buttons too, so no press travels on to a parent widget.
    event->accept();
}

}  // namespace shell
