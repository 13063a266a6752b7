// The No Devices panel as a user sees it, with and without a speakerphone.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "updater/controls/AStaticColor.h"
#include "updater/pages/ASplashDialog.h"

namespace {

using updater::pages::ASplashDialog;

// Pixels of the label's area that are (nearly) white: its text.
int WhitePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 230 && colour.green() > 230 && colour.blue() > 230) ++count;
        }
    }
    return count;
}

// A dark parent behind the panel, so the white text stands out where it is drawn.
struct Panel {
    QWidget parent;
    ASplashDialog* panel = new ASplashDialog(&parent);

    Panel() {
        parent.resize(450, 403);
        QPalette dark = parent.palette();
        dark.setColor(QPalette::Window, QColor(20, 30, 60));
        parent.setPalette(dark);
        parent.setAutoFillBackground(true);
        panel->setGeometry(0, 0, 450, 403);
        panel->Show(1);
        parent.show();
    }
    QImage Grab() { return parent.grab().toImage(); }
};

TEST(ASplashDialog, WithoutADeviceItSaysNoDevicesWereFound) {
    Panel p;
    const auto* label = p.panel->Label();
    EXPECT_EQ(label->text(), QStringLiteral("No devices were found."));
    EXPECT_EQ(label->geometry(), QRect(150, 150, 200, 25));
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), QFontInfo(QFont()).pixelSize() + 2);

    // Before the main window decides: no background, the text on what lies behind.
    EXPECT_GT(WhitePixels(p.Grab(), label->geometry()), 20);
    EXPECT_EQ(WhitePixels(p.Grab(), QRect(0, 0, 140, 140)), 0);

    p.panel->SetDevicePresent(false);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(p.panel->BackgroundBitmap().size(), QSize(450, 340));  // picture 323
}

TEST(ASplashDialog, WithADeviceTheTextGoesAndTheDevicePageShows) {
    Panel p;
    p.panel->SetDevicePresent(true);
    EXPECT_FALSE(p.panel->Label()->isVisible());
    EXPECT_EQ(p.panel->BackgroundBitmap().size(), QSize(453, 403));  // picture 322

    // Where the text was, the panel shows its picture as it is drawn elsewhere.
    const QImage shown = p.Grab().convertToFormat(QImage::Format_RGB32);
    const QImage picture =
        p.panel->BackgroundBitmap().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QPoint point : {QPoint(160, 160), QPoint(250, 162), QPoint(340, 170)}) {
        EXPECT_EQ(shown.pixel(point), picture.pixel(point)) << point.x();
    }

    // A device that goes brings the text back over the smaller picture.
    p.panel->SetDevicePresent(false);
    EXPECT_TRUE(p.panel->Label()->isVisible());
    EXPECT_GT(WhitePixels(p.Grab(), p.panel->Label()->geometry()), 20);
}

}  // namespace
