// The label's text colour (white by default) and its font made n pixels taller.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "updater/controls/AStaticColor.h"

namespace {

using updater::controls::AStaticColor;

TEST(AStaticColor, TextIsWhiteUntilTheOwnerSetsAColour) {
    AStaticColor label;
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 255, 255));
    label.SetTextColor(QColor(255, 133, 32));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 133, 32));
    // Setting the text colour must not make the label fill its own background, so what lies behind
    // it still shows.
    EXPECT_FALSE(label.autoFillBackground());
}

TEST(AStaticColor, SetFontSizeAddsPixelsToTheCurrentFont) {
    AStaticColor label;
    QFont dialogFont = label.font();
    dialogFont.setPointSize(8);
    label.setFont(dialogFont);
    // The font was sized in points, so QFont::pixelSize() would give -1; QFontInfo resolves it to
    // real pixels.
    const int before = QFontInfo(label.font()).pixelSize();
    label.SetFontSize(4);
    EXPECT_EQ(QFontInfo(label.font()).pixelSize(), before + 4);
    // Each call builds on the size the last one left: 4 + 1 = 5 above the start, not 1.
    label.SetFontSize(1);
    EXPECT_EQ(QFontInfo(label.font()).pixelSize(), before + 5);
    // A negative step shrinks the font: 5 - 2 = 3.
    label.SetFontSize(-2);
    EXPECT_EQ(QFontInfo(label.font()).pixelSize(), before + 3);
}

}  // namespace
