// A click flips the integer state: 0 becomes 1, anything else becomes 0; the icon of
// the state is the one drawn (only 1 draws as checked).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "updater/controls/AImageCheckbox.h"
#include "updater/skin/SkinPictures.h"

namespace {

using updater::controls::AImageCheckbox;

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
    ASSERT_NE(checkedIcon.pixel(tick), updater::skin::SkinPictures::Image(205).pixel(tick));
    const QPoint at(tick.x(), (40 - 32) / 2 + 2 + tick.y());
    box.SetCheckState(1);
    const QRgb checkedPixel = box.grab().toImage().pixel(at);
    box.SetCheckState(5);
    const QRgb uncheckedPixel = box.grab().toImage().pixel(at);
    EXPECT_EQ(checkedPixel, checkedIcon.pixel(tick));
    EXPECT_NE(checkedPixel, uncheckedPixel);
}

}  // namespace
