/*
 * Checks a level meter in two layers: first the arithmetic that turns a level into a number of
 * lines and a line into a colour, then the widget that paints with it. Widget tests set levels,
 * read pixels back and compare them with the numbers proved in the first part. Time comes from a
 * manual clock that stands still until a test advances it, so the delay of the peak marker can be
 * checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <limits>

#include "program/dialogs/controls/MeterScale.h"
#include "program/dialogs/controls/TbsMeter.h"
#include "program/dialogs/controls/tests/ControlsTestSupport.h"

namespace controls {
namespace {

using namespace std::chrono_literals;

const QColor kBlack(0, 0, 0);
const QColor kAqua(0, 255, 255);

TEST(MeterScaleTest, LineCountsAndBlendedColours) {
    // The level lies 25 of 50 dB up the scale, and half of 106 lines is 53. The last argument
    // counts from the other end, so 20 then gives 0 lines and -30 gives all of them.
    EXPECT_EQ(MeterScale::LineCount(-5, -30, 20, 106, false), 53);
    EXPECT_EQ(MeterScale::LineCount(-30, -30, 20, 106, false), 0);
    EXPECT_EQ(MeterScale::LineCount(20, -30, 20, 106, true), 0);
    EXPECT_EQ(MeterScale::LineCount(-30, -30, 20, 106, true), 106);
    EXPECT_EQ(MeterScale::LineCount(3, 0, 0, 106, false), 0) << "equal ends";
    // Ends whose distance does not fit a double.
    const double big = std::numeric_limits<double>::max();
    // big - (-big) is infinite, so the fraction has to be found without forming that distance.
    EXPECT_EQ(MeterScale::LineCount(0, -big, big, 106, false), 53);
    EXPECT_EQ(MeterScale::LineCount(0, -big, big, 106, true), 53);
    EXPECT_EQ(MeterScale::LineCount(big, -big, big, 106, false), 106);

    MeterScale::Sections s;
    s.color1 = MeterScale::Rgb(0, 255, 0);
    s.color2 = MeterScale::Rgb(255, 255, 0);
    s.color3 = MeterScale::Rgb(255, 0, 0);
    struct Case {
        int i;
        std::uint32_t colour;
    };
    // P1 0, M1 21, P2 85, M2 106, P3 106 on 106 lines.
    for (const Case c :
         {Case{0, MeterScale::Rgb(0, 255, 0)}, Case{10, MeterScale::Rgb(61, 255, 0)},
          Case{21, MeterScale::Rgb(128, 255, 0)}, Case{53, MeterScale::Rgb(191, 255, 0)},
          Case{85, MeterScale::Rgb(255, 255, 0)}, Case{105, MeterScale::Rgb(255, 134, 0)},
          Case{106, MeterScale::Rgb(255, 0, 0)}}) {
        EXPECT_EQ(MeterScale::PositionColor(c.i, 106, s), c.colour) << "line " << c.i;
    }
    // Blue and red blend on their own bits.
    s.color1 = MeterScale::Rgb(0, 0, 200);
    s.color2 = MeterScale::Rgb(100, 0, 0);
    EXPECT_EQ(MeterScale::PositionColor(53, 106, s), MeterScale::Rgb(75, 0, 50));
}

// The meter of the compressor dialog: -30..20 dB, 106 lines high.
class MeterTest : public ::testing::Test {
  protected:
    MeterTest() {
        // A new meter has both ends at 0. These two calls widen the range one end at a time, so
        // neither is refused.
        meter_.SetLevelMax(20);
        meter_.SetLevelMin(-30);
        meter_.resize(10, 106);
        meter_.SetSectionColor1(QColor(0, 255, 0));
        meter_.SetSectionColor2(QColor(255, 255, 0));
        meter_.SetSectionColor3(QColor(255, 0, 0));
    }
    QColor Row(int y) { return testing::PixelAt(&meter_, 5, y); }

    // Declared before the meter, so the manual clock is there when the meter is built and goes
    // after it.
    testing::ManualTime time_;
    TbsMeter meter_;
};

TEST_F(MeterTest, TheBarBlendsItsSectionsLineByLine) {
    // The marker would otherwise cover the topmost lit line, which is checked here for its blended
    // colour.
    meter_.SetPeakMarkerEnabled(false);
    meter_.SetLevel(-5);
    const QImage image = meter_.grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 96), QColor(61, 255, 0));
    EXPECT_EQ(image.pixelColor(0, 53), QColor(191, 255, 0));
    EXPECT_EQ(image.pixelColor(9, 53), QColor(191, 255, 0));
    EXPECT_EQ(image.pixelColor(5, 52), kBlack);
    meter_.SetLevel(20);
    EXPECT_EQ(Row(21), QColor(255, 255, 0));
    EXPECT_EQ(Row(1), QColor(255, 134, 0));
    EXPECT_EQ(Row(0), QColor(255, 0, 0));

    meter_.SetReverseScale(true);
    EXPECT_EQ(Row(0), QColor(0, 255, 0)) << "reversed: at the top it starts";
    EXPECT_EQ(Row(1), kBlack);
}

TEST_F(MeterTest, ThePeakMarkerStaysUpAndFallsBackAfterItsDelay) {
    meter_.SetLevel(-5);
    EXPECT_EQ(Row(53), kAqua);
    meter_.SetLevel(10);  // 85 lines: row 21
    meter_.SetLevel(-5);
    EXPECT_EQ(Row(21), kAqua);
    EXPECT_EQ(Row(53), QColor(191, 255, 0));
    // The delay is 2000 ms and ends exactly on that millisecond. The marker then drops to the
    // current level and covers row 53 again.
    time_.advance(1999ms);
    EXPECT_EQ(Row(21), kAqua);
    time_.advance(1ms);
    EXPECT_EQ(Row(21), kBlack);
    EXPECT_EQ(Row(53), kAqua);
}

TEST_F(MeterTest, AShownMetersMarkerFallsBackOnItsOwnEverySecondItIsDue) {
    meter_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter_));
    QCoreApplication::processEvents();  // the first paint starts the delay
    meter_.SetLevel(10);
    meter_.SetLevel(-5);
    QCoreApplication::processEvents();
    // No new level and no paint asked for: only the meter's timer brings it down.
    for (int ms = 500; ms <= 1500; ms += 500) {
        time_.advance(500ms);
        QCoreApplication::processEvents();
        // Reading a pixel would itself ask for a paint, so the stored marker level is checked
        // instead.
        EXPECT_DOUBLE_EQ(meter_.PeakMarkerLevel(), 10) << ms << " ms";
    }
    time_.advance(500ms);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(meter_.PeakMarkerLevel(), -5) << "2000 ms";
}

// On a reversed scale lower levels make a longer bar, so the marker keeps the lowest level: -5
// replaces 10, and the later 0 does not move it.
TEST_F(MeterTest, AReversedMarkerFollowsFallingLevels) {
    meter_.SetReverseScale(true);
    meter_.SetPeakHold(true);
    meter_.SetPeakMarkerLevel(10);
    meter_.SetLevel(-5);
    EXPECT_DOUBLE_EQ(meter_.PeakMarkerLevel(), -5);
    meter_.SetLevel(0);
    EXPECT_DOUBLE_EQ(meter_.PeakMarkerLevel(), -5);
}

TEST_F(MeterTest, PeakHoldKeepsTheHighestLevel) {
    meter_.SetPeakHold(true);
    meter_.SetLevel(10);
    meter_.SetLevel(-5);
    // Five times the normal delay passes without effect while the hold is on.
    time_.advance(10000ms);
    EXPECT_EQ(Row(21), kAqua);
    meter_.SetPeakMarkerLevel(0);
    // 30 of 50 dB are 63.6 lines, rounded to 64, and 106 - 64 = 42.
    EXPECT_EQ(Row(42), kAqua) << "until the marker is written";
}

TEST_F(MeterTest, AMarkerAtTheTopTakesTheClipColour) {
    meter_.SetPeakClipColor(QColor(255, 0, 255));
    int peaks = 0;
    meter_.OnPeakChange = [&] { ++peaks; };
    // 35 is held at the maximum 20, which lifts the marker to the top once and fires one event.
    meter_.SetLevel(35);
    EXPECT_DOUBLE_EQ(meter_.Level(), 20);
    EXPECT_EQ(peaks, 1);
    EXPECT_EQ(Row(0), QColor(255, 0, 255));
    meter_.SetPeakClipEnabled(false);
    EXPECT_EQ(Row(0), kAqua);
}

TEST_F(MeterTest, LyingMetersFillByColumns) {
    meter_.SetPeakMarkerEnabled(false);
    meter_.SetOrientation(morRight);
    EXPECT_EQ(meter_.size(), QSize(106, 10));
    meter_.SetLevel(-5);
    const QImage image = meter_.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 5), QColor(61, 255, 0));
    EXPECT_EQ(image.pixelColor(53, 0), QColor(191, 255, 0));
    EXPECT_EQ(image.pixelColor(54, 5), kBlack);
    meter_.SetOrientation(morLeft);
    EXPECT_EQ(meter_.size(), QSize(106, 10)) << "lying to lying keeps the size";
    EXPECT_EQ(testing::PixelAt(&meter_, 96, 5), QColor(61, 255, 0));
}

TEST(TbsMeterTest, EqualEndsLightOneLineAtTheBase) {
    testing::ManualTime time;
    TbsMeter meter;
    meter.SetPeakMarkerEnabled(false);
    meter.SetSectionColor1(QColor(0, 255, 0));
    EXPECT_EQ(meter.size(), QSize(10, 100));
    const QImage up = meter.grab().toImage();
    for (int y : {0, 50, 99}) EXPECT_EQ(up.pixelColor(5, y), kBlack) << "its base is below";
    meter.SetOrientation(morDown);
    EXPECT_EQ(testing::PixelAt(&meter, 5, 0), QColor(0, 255, 0));
    EXPECT_EQ(testing::PixelAt(&meter, 5, 1), kBlack);
}

TEST(TbsMeterTest, EndsFarApartPaintWithoutFault) {
    testing::ManualTime time;
    const double big = std::numeric_limits<double>::max();
    const double endless = std::numeric_limits<double>::infinity();
    TbsMeter meter;
    meter.resize(10, 106);
    meter.SetLevelMax(big);
    meter.SetLevelMin(-big);
    // Infinite ends are turned away and the finite ones from before stay.
    meter.SetLevelMax(endless);
    meter.SetLevelMin(-endless);
    EXPECT_DOUBLE_EQ(meter.LevelMax(), big) << "an endless scale is refused";
    EXPECT_DOUBLE_EQ(meter.LevelMin(), -big);
    meter.SetLevel(0);
    EXPECT_EQ(testing::PixelAt(&meter, 5, 53), kAqua);
    EXPECT_EQ(testing::PixelAt(&meter, 5, 52), kBlack);
    meter.SetReverseScale(true);
    // The level is in the middle, so 53 lines counted from the top end on the same row as from the
    // bottom.
    EXPECT_EQ(testing::PixelAt(&meter, 5, 53), kAqua);
}

TEST(TbsMeterTest, RangeAndSectionWritesKeepTheirOrder) {
    testing::ManualTime time;
    TbsMeter meter;
    meter.SetLevelMin(5);
    EXPECT_DOUBLE_EQ(meter.LevelMin(), 0) << "not below the maximum";
    meter.SetLevelMax(-5);
    EXPECT_DOUBLE_EQ(meter.LevelMax(), 0);
    meter.SetLevelMax(10);
    meter.SetLevel(8);
    // Lowering the maximum pulls in both the level and its marker, which stood at 8.
    meter.SetLevelMax(6);
    EXPECT_DOUBLE_EQ(meter.Level(), 6);
    EXPECT_DOUBLE_EQ(meter.PeakMarkerLevel(), 6);

    // The three positions stay at least 1 apart, and the one written pushes its neighbours: 90
    // moves the second to 91, and later 50 for the third moves the others down to 49 and 48.
    meter.SetColorPos1(90);
    EXPECT_EQ(meter.ColorPos2(), 91);
    meter.SetColorPos3(50);
    EXPECT_EQ(meter.ColorPos2(), 49);
    EXPECT_EQ(meter.ColorPos1(), 48);
    // By the same rule 100 would put the third position at 101, whereas 60 below is accepted and
    // moves it to 61.
    meter.SetColorPos2(100);
    EXPECT_EQ(meter.ColorPos2(), 49) << "refused";
    meter.SetColorPos2(60);
    EXPECT_EQ(meter.ColorPos3(), 61);
    meter.SetColorMidPos1(0);
    EXPECT_EQ(meter.ColorMidPos1(), 25);
}

}  // namespace
}  // namespace controls
