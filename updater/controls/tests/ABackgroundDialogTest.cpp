// The background's placement by pixel colour, offscreen, and the shown flag.
#include <gtest/gtest.h>

#include <QPainter>

#include "updater/controls/ABackgroundDialog.h"

namespace {

using updater::controls::ABackgroundDialog;

// Every pixel tells where in the bitmap it came from.
QPixmap CoordinateBitmap(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(x % 256, y % 256, 64 + 64 * (x / 256) + 32 * (y / 256)));
        }
    }
    return QPixmap::fromImage(image);
}

// A red parent holding a 450 x 340 page, grabbed whole.
struct Page {
    QWidget parent;
    ABackgroundDialog* dialog;

    Page() : dialog(new ABackgroundDialog(&parent)) {
        parent.resize(450, 340);
        QPalette red = parent.palette();
        red.setColor(QPalette::Window, Qt::red);
        parent.setPalette(red);
        parent.setAutoFillBackground(true);
        QPalette grey = dialog->palette();
        grey.setColor(QPalette::Window, QColor(205, 215, 227));
        dialog->setPalette(grey);
        dialog->setGeometry(0, 0, 450, 340);
    }
    QImage Grab() { return parent.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST(ABackgroundDialog, PlacesTheBitmapByTheCentringRule) {
    struct Case {
        QSize bitmap;
        QPoint origin;
    };
    const Case cases[] = {
        {{453, 403}, {0, 0}},    // larger: from (0, 0), cut at the right and bottom
        {{450, 340}, {0, 0}},    // exact
        {{300, 200}, {75, 70}},  // smaller: centred
        {{453, 200}, {0, 70}},   // centred only in the direction where it is smaller
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 x %2").arg(c.bitmap.width()).arg(c.bitmap.height()).toStdString());
        EXPECT_EQ(ABackgroundDialog::BackgroundOrigin({450, 340}, c.bitmap), c.origin);

        Page page;
        const QPixmap bitmap = CoordinateBitmap(c.bitmap.width(), c.bitmap.height());
        const QImage source = bitmap.toImage().convertToFormat(QImage::Format_RGB32);
        page.dialog->SetBackgroundBitmap(bitmap);
        const QImage shown = page.Grab();

        EXPECT_EQ(shown.pixel(c.origin), source.pixel(0, 0));
        const QPoint lastShown(std::min(449, c.origin.x() + c.bitmap.width() - 1),
                               std::min(339, c.origin.y() + c.bitmap.height() - 1));
        EXPECT_EQ(shown.pixel(lastShown), source.pixel(lastShown - c.origin));
        if (c.origin.x() > 0 && c.origin.y() > 0) {
            // Around a smaller bitmap: the dialog's colour, not the parent's.
            EXPECT_EQ(shown.pixel(c.origin.x() - 1, c.origin.y() - 1), qRgb(205, 215, 227));
            EXPECT_EQ(shown.pixel(449, 339), qRgb(205, 215, 227));
        }
    }
}

TEST(ABackgroundDialog, WithoutBitmapShowsTheParentThrough) {
    Page page;
    const QImage shown = page.Grab();
    for (const QPoint p : {QPoint(0, 0), QPoint(225, 170), QPoint(449, 339)}) {
        EXPECT_EQ(shown.pixel(p), qRgb(255, 0, 0));
    }
    // Removing a bitmap again shows the parent.
    page.dialog->SetBackgroundBitmap(CoordinateBitmap(450, 340));
    page.dialog->SetBackgroundBitmap(QPixmap());
    EXPECT_EQ(page.Grab().pixel(225, 170), qRgb(255, 0, 0));
}

TEST(ABackgroundDialog, ShowRecordsTheFlag) {
    QWidget parent;
    ABackgroundDialog dialog(&parent);
    parent.show();
    EXPECT_FALSE(dialog.IsShown());
    for (const auto& [command, shown] : {std::pair{5, true}, {0, false}, {1, true}, {0, false}}) {
        dialog.Show(command);
        EXPECT_EQ(dialog.IsShown(), shown) << command;
        EXPECT_EQ(dialog.isVisible(), shown) << command;
    }
}

}  // namespace
