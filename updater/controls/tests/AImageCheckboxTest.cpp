// A click flips the integer state: 0 becomes 1, anything else becomes 0; the icon of
// the state is the one drawn (only 1 draws as checked).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "updater/controls/AImageCheckbox.h"
#include "updater/skin/SkinPictures.h"

namespace {

using updater::controls::AImageCheckbox;

// Sends the press and release straight to the widget, so it need not be shown and both are handled
// before this returns. The release names the button that changed but lists none as still held.
void Click(QWidget& widget, Qt::MouseButton button) {
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

TEST(AImageCheckbox, ALeftClickFlipsTheState) {
    // 5 and -1 stand for states that are neither 0 nor 1: they are drawn unchecked, yet a click
    // clears them instead of checking them.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {5, 0}, {-1, 0}};
    for (const auto& [before, after] : cases) {
        AImageCheckbox box;
        box.resize(200, 40);
        box.SetCheckState(before);
        Click(box, Qt::LeftButton);
        EXPECT_EQ(box.CheckState(), after) << before;
    }
    AImageCheckbox box;
    box.SetCheckState(1);
    Click(box, Qt::RightButton);
    EXPECT_EQ(box.CheckState(), 1);
}

TEST(AImageCheckbox, DrawsTheIconOfItsState) {
    AImageCheckbox box;
    box.resize(200, 40);
    // The checked drawing has its tick where the unchecked one is plain white.
    const QImage checkedIcon = updater::skin::SkinPictures::Image(206);
    const QPoint tick(14, 20);
    // If both drawings had the same colour here, the comparisons below could not tell which icon
    // was painted.
    ASSERT_NE(checkedIcon.pixel(tick), updater::skin::SkinPictures::Image(205).pixel(tick));
    // The icon's top is (40 - 32) / 2 + 2 = 6 and its left edge is 0, so the tick at (14, 20) is
    // found at (14, 26) in the control.
    const QPoint at(tick.x(), (40 - 32) / 2 + 2 + tick.y());
    box.SetCheckState(1);
    const QRgb checkedPixel = box.grab().toImage().pixel(at);
    box.SetCheckState(5);
    const QRgb uncheckedPixel = box.grab().toImage().pixel(at);
    EXPECT_EQ(checkedPixel, checkedIcon.pixel(tick));
    EXPECT_NE(checkedPixel, uncheckedPixel);
}

TEST(AImageCheckbox, ItsTextIsWhiteAndStarts35PixelsRightOfItsEdge) {
    QWidget parent;
    parent.resize(220, 40);
    QPalette dark = parent.palette();
    // The check box paints no background of its own, so this dark colour lies behind the white
    // text and makes it detectable.
    dark.setColor(QPalette::Window, QColor(20, 30, 60));
    parent.setPalette(dark);
    parent.setAutoFillBackground(true);
    auto* box = new AImageCheckbox(&parent);
    box->setGeometry(0, 0, 200, 40);
    box->setText(QStringLiteral("Line Echo Cancellation"));
    const QImage shown = parent.grab().toImage();
    int firstWhite = -1;
    // Columns are scanned from just past the icon until one holds a near-white pixel; the inner
    // break leaves only the row loop, and the outer condition then ends the search. With no text
    // found, firstWhite stays -1 and the lower bound below fails.
    for (int x = 32; x < 200 && firstWhite < 0; ++x) {
        for (int y = 0; y < 40; ++y) {
            const QColor c = shown.pixelColor(x, y);
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230) {
                firstWhite = x;
                break;
            }
        }
    }
    // Right of the 32-pixel icon: nothing until the text, which begins at 35.
    EXPECT_GE(firstWhite, 35);
    // Allows 2 pixels, since a glyph's ink may begin slightly right of where its text starts.
    EXPECT_LE(firstWhite, 37);
}

}  // namespace
