/*
 * Drives small Qt widgets through their setters and simulated clicks, then checks the colours they
 * paint, the text they show and the callbacks they fire. The bar tests share a fixture whose size
 * and range make one dB an even number of pixels, so a value can be turned into a row by hand. The
 * button tests also tell changes made in code from clicks, as the two report differently.
 */
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTest>
#include <climits>
#include <limits>

#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/controls/tests/ControlsTestSupport.h"

namespace controls {
namespace {

using testing::PixelAt;

const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// The meter bar of a channel: -30..18 dB, sections ending at 4 and 16 dB, 96 pixels
// high, so a dB is two pixels and a segment (3 lit, 1 gap) two dB.
class MeterBarTest : public ::testing::Test {
  protected:
    MeterBarTest() {
        bar_.resize(12, 96);
        bar_.SetRange(-30, 18);
        bar_.SetSectionEnds(4, 16);
        bar_.SetSectionColors(kGreen, kYellow, kRed);
    }
    // The segment showing `db`, counted from the bottom.
    QColor At(double db) { return PixelAt(&bar_, 6, 95 - static_cast<int>((db + 30) * 2)); }

    LedBar bar_;
};

TEST_F(MeterBarTest, LightsUpToTheValueInTheColourOfEachSection) {
    bar_.SetPosition(10);
    EXPECT_EQ(At(0), kGreen);
    EXPECT_EQ(At(8), kYellow);
    EXPECT_EQ(At(12), LedBar::OffColor(kYellow)) << "above the value: the second colour, dark";
    EXPECT_EQ(At(17), LedBar::OffColor(kRed));
    bar_.SetPosition(13);
    EXPECT_EQ(At(12), kYellow);
    bar_.SetPosition(18);
    EXPECT_EQ(At(17), kRed);
    bar_.SetPosition(-50);
    EXPECT_EQ(At(-29), LedBar::OffColor(kGreen)) << "below the scale nothing is lit";

    // Ends whose distance does not fit a double: half the bar for the middle.
    const double big = std::numeric_limits<double>::max();
    // The section ends stay at 4 and 16, which on this huge scale both lie practically in the
    // middle. The lower half is therefore the first colour and the upper half the third.
    bar_.SetRange(-big, big);
    bar_.SetPosition(0);
    EXPECT_EQ(PixelAt(&bar_, 6, 94), kGreen);
    EXPECT_EQ(PixelAt(&bar_, 6, 1), LedBar::OffColor(kRed));

    // Segments beyond any screen: one segment, lit from the base.
    bar_.SetSegments(INT_MAX, INT_MAX);
    EXPECT_EQ(PixelAt(&bar_, 6, 94), kGreen);
}

TEST_F(MeterBarTest, AReversedBarFillsDownwards) {
    // The compression bar: 0..40 dB from the top down.
    bar_.SetRange(0, 40);
    // Both section ends at the top of the range leave the whole bar in the first colour.
    bar_.SetSectionEnds(40, 40);
    bar_.SetFillReversed(true);
    bar_.resize(12, 80);
    // 40 dB on 80 pixels make two pixels a dB, so 10 dB light the top 20 rows: 1 and 17 are
    // inside, 41 is not.
    bar_.SetPosition(10);
    EXPECT_EQ(PixelAt(&bar_, 6, 1), kGreen);
    EXPECT_EQ(PixelAt(&bar_, 6, 17), kGreen);
    EXPECT_EQ(PixelAt(&bar_, 6, 41), LedBar::OffColor(kGreen));

    bar_.SetOrientation(LedBar::lboHorizontal);
    // Lying and not reversed, the bar fills from the left, and the same 20 pixels are lit as
    // columns.
    bar_.SetFillReversed(false);
    bar_.resize(80, 12);
    EXPECT_EQ(PixelAt(&bar_, 1, 6), kGreen);
    EXPECT_EQ(PixelAt(&bar_, 41, 6), LedBar::OffColor(kGreen));
}

TEST(StandInsTest, ValueDisplayShowsValueDecimalsAndUnit) {
    ValueDisplay display;
    int changes = 0;
    display.OnChange = [&] { ++changes; };
    display.SetUnitText(" dB");
    display.SetValue(-50);
    EXPECT_EQ(display.Text(), "-50 dB");
    // Setting the same value again fires no event, so the count stays at 1.
    display.SetValue(-50);
    EXPECT_EQ(changes, 1);
    // A new precision reformats the present value without another SetValue.
    display.SetPrecision(1);
    EXPECT_EQ(display.Text(), "-50.0 dB");
    display.SetBackGroundColor(QColor(128, 128, 128));
    EXPECT_EQ(PixelAt(&display, 3, display.height() / 2), QColor(128, 128, 128));
}

TEST(StandInsTest, LedRectangleIsLitOrDark) {
    LedRectangle led;
    led.SetActiveColor(kRed);
    // A new rectangle starts inactive and uses the same darkening as an unlit bar segment.
    EXPECT_EQ(PixelAt(&led, 7, 7), LedBar::OffColor(kRed));
    led.SetActive(true);
    EXPECT_EQ(PixelAt(&led, 7, 7), kRed);
}

TEST(StandInsTest, AButtonSetDownFromCodeDrawsItsDownPicture) {
    // The pictures are named by number, so the resources go in before the button asks for them.
    testing::InstallResources();
    ImageToggleButton button;
    button.resize(40, 20);
    button.SetPictures(160, 159);
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    // The lamp of the "on" picture, where the "off" picture has its white knob.
    EXPECT_EQ(PixelAt(&button, 11, 10), QColor(255, 255, 255));
    // Setting the state in code repaints the button without firing OnClick; the count is still 0
    // below.
    button.SetDown(true);
    EXPECT_EQ(PixelAt(&button, 11, 10), QColor(0x39, 0xc2, 0x5a));
    EXPECT_TRUE(button.Down());
    EXPECT_EQ(clicks, 0);

    // A real click does both: it turns the button back up and counts.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.Down());
    EXPECT_EQ(clicks, 1);

    button.SetToggle(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.Down()) << "a push button comes back up";
    EXPECT_EQ(clicks, 2);
}

TEST(StandInsTest, PageButtonsShowTheirPages) {
    QStackedWidget pages;
    // A page is found by its object name, made from the button's name by replacing the prefix
    // "btn" with "tsht". The two lists must match in this way.
    for (const char* name : {"tshtLevel", "tshtEQSetting"}) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        // The stack takes ownership of the page, so it is not deleted here.
        pages.addWidget(page);
    }
    PageButtonGroup group;
    group.AddButton("btnLevel", "Level");
    group.AddButton("btnEQSetting", "Equalization");
    group.SetPages(&pages);
    std::vector<int> reported;
    group.OnChange = [&](int index) { reported.push_back(index); };

    group.SetItemIndex(1);
    EXPECT_EQ(pages.currentWidget()->objectName(), "tshtEQSetting");
    EXPECT_TRUE(group.Button(1)->Down());
    QTest::mouseClick(group.Button(0), Qt::LeftButton);
    EXPECT_EQ(pages.currentWidget()->objectName(), "tshtLevel");
    EXPECT_FALSE(group.Button(1)->Down());
    // Clicking the button that is already down keeps it down but is reported again, which gives
    // the second 0 in the list.
    QTest::mouseClick(group.Button(0), Qt::LeftButton);
    EXPECT_TRUE(group.Button(0)->Down()) << "the button down stays down";
    // There is no button 7. The call leaves the selection alone and adds nothing to the list.
    group.SetItemIndex(7);
    EXPECT_EQ(group.ItemIndex(), 0);
    EXPECT_EQ(reported, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(PageButtonGroup::PageName("btnConfiguration"), "tshtConfiguration");
}

}  // namespace
}  // namespace controls
