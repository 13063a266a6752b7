#include "updater/controls/ABackgroundDialog.h"

#include <QPainter>

namespace updater::controls {

ABackgroundDialog::ABackgroundDialog(QWidget* parent) : QWidget(parent) {
    // Painting decides what is behind the children; the toolkit fills nothing itself.
    setAutoFillBackground(false);
}

void ABackgroundDialog::SetBackgroundBitmap(const QPixmap& bitmap) {
    background_ = bitmap;
    update();
}

void ABackgroundDialog::Show(int nCmdShow) {
    shown_ = nCmdShow != 0;
    setVisible(shown_);
}

QPoint ABackgroundDialog::BackgroundOrigin(QSize client, QSize bitmap) {
    const int x = bitmap.width() < client.width() ? (client.width() - bitmap.width()) / 2 : 0;
    const int y = bitmap.height() < client.height() ? (client.height() - bitmap.height()) / 2 : 0;
    return {x, y};
}

void ABackgroundDialog::paintEvent(QPaintEvent* /*event*/) {
    if (background_.isNull()) {
        return;
    }
    QPainter painter(this);
    // The dialog's own colour around a bitmap smaller than the client area.
    painter.fillRect(rect(), palette().window());
    painter.setClipRect(rect());
    painter.drawPixmap(BackgroundOrigin(size(), background_.size()), background_);
}

}  // namespace updater::controls
