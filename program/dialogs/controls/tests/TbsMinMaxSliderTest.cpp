/*
 * Drives the slider from outside: values go in through its setters or through simulated presses,
 * drags and keys, and results are read back from the position, the layout or the pixels of a
 * grabbed image. SliderTest gives its cases one horizontal slider, a counter of position changes
 * and a clock moved by hand; cases that need a fresh or vertical slider build their own. A drag
 * exists only between a press and its release, so those helpers are called in that order. The last
 * case works on a shown window in device pixels, with its own helpers to paint it and to tell ink
 * from background.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "program/dialogs/controls/TbsMinMaxHint.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/tests/ControlsTestSupport.h"

namespace controls {
namespace {

using namespace std::chrono_literals;
using testing::PixelAt;

// A gain slider as the dialogs set it: horizontal, -14..18 dB in steps of 1, the
// band off. 200 x 75: the track runs from x 7 to 192, the scale from 8 to 191.
class SliderTest : public ::testing::Test {
  protected:
    SliderTest() {
        slider_.SetOrientation(borHorizontal);
        slider_.SetShowMinMax(false);
        slider_.SetPositionMin(-14);
        slider_.SetPositionMax(18);
        slider_.SetIncrement(1);
        // Assigned last, so that nothing the setters above may do to the position is counted.
        slider_.OnPositionChange = [this] { ++changes_; };
    }
    // The pixel along the track where a value lies. On the fixture's scale that is 8 + (value +
    // 14) * 183 / 32, so 0 comes to 88.06, pixel 88.
    int PixelOf(double value) { return slider_.Layout().ValueToPixel(value); }

    // Declared before the slider and so destroyed after it: the slider's hint timer must not
    // outlive the clock it runs on.
    testing::ManualTime time_;
    TbsMinMaxSlider slider_;
    int changes_ = 0;
};

// The scale's end stays 9 below the width: 200 gives 191, and 300 gives 291. Too small a pointer
// width or tick count does not come through: 0 leaves the width at 1, and a major tick count of 1
// becomes 2.
TEST_F(SliderTest, OrientationTurnsTheControlAndItsPointer) {
    EXPECT_EQ(slider_.size(), QSize(200, 75));
    EXPECT_EQ(slider_.PointerWidth(), 1);
    EXPECT_EQ(slider_.PointerHeight(), 5);
    EXPECT_EQ(slider_.Layout().startPixel(), 8);
    EXPECT_EQ(slider_.Layout().endPixel(), 191);
    slider_.resize(300, 75);
    EXPECT_EQ(slider_.Layout().endPixel(), 291) << "a hidden slider's resize counts too";
    slider_.resize(200, 75);
    slider_.SetPointerWidth(0);
    EXPECT_EQ(slider_.PointerWidth(), 1) << "below 1 is refused";
    slider_.SetMajorTickCount(1);
    EXPECT_EQ(slider_.MajorTickCount(), 2);
}

// The press alone sets the position; the move then follows x and ignores y. Pixel 154 gives -14 +
// 32 * 146 / 183 = 11.5, which the step of 1 turns into 12. Only a new value counts as a change,
// so changes_ ends at 2 however many mouse events follow.
TEST_F(SliderTest, APressOnTheTrackJumpsThereAndAMoveDrags) {
    testing::Press(&slider_, {118, 10});
    EXPECT_DOUBLE_EQ(slider_.Position(), 5);  // -14 + 32 * 110 / 183 = 5.2
    EXPECT_TRUE(slider_.draggingMain());
    EXPECT_EQ(changes_, 1);
    testing::DragTo(&slider_, {154, 60});  // off the track, still held
    EXPECT_DOUBLE_EQ(slider_.Position(), 12);
    int clicks = 0;
    slider_.OnClick = [&] { ++clicks; };
    // The release is a click even though it comes at y 60, off the track, since that is still
    // inside the 75 pixel high control.
    testing::Release(&slider_, {154, 60});
    EXPECT_FALSE(slider_.draggingMain());
    EXPECT_EQ(clicks, 1);

    // Below the pointer, off the track: nothing moves.
    testing::Press(&slider_, {60, 50});
    testing::DragTo(&slider_, {20, 50});
    testing::Release(&slider_, {20, 50});
    EXPECT_DOUBLE_EQ(slider_.Position(), 12);
    EXPECT_EQ(changes_, 2);

    // Other mouse styles move nothing.
    slider_.SetMouseControlStyle(bmcsSlideOnly);
    // This is on the track, where a jump would give -14 + 32 * 22 / 183 = -10.2, so a position
    // still at 12 shows that the style was heeded.
    testing::Press(&slider_, {30, 10});
    testing::Release(&slider_, {30, 10});
    EXPECT_DOUBLE_EQ(slider_.Position(), 12);
}

// hasFocus() is true only in the active window, so a real window is shown and awaited. The line
// edit holds the focus first, so that the press has something to take it from.
TEST_F(SliderTest, APressElsewhereOnlyTakesTheFocus) {
    QWidget window;
    QLineEdit* other = new QLineEdit(&window);
    slider_.setParent(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    slider_.SetPosition(0);
    // SetPosition may have been counted; from here on only the press could add to it.
    changes_ = 0;
    testing::Press(&slider_, {60, 50});
    testing::Release(&slider_, {60, 50});
    EXPECT_TRUE(slider_.hasFocus());
    EXPECT_DOUBLE_EQ(slider_.Position(), 0);
    EXPECT_EQ(changes_, 0);
    // The focus shows as a dotted rectangle around the whole control.
    const QColor text(slider_.palette().color(QPalette::WindowText).rgb());
    // Counts the pixels of row y that have exactly the text colour. Each call grabs the control
    // afresh, so it sees the effect of SetShowFocusRect. Dots leave gaps, hence the modest bound
    // of a quarter of the width, 50 of 200.
    const auto dots = [&](int y) {
        const QImage image = slider_.grab().toImage();
        int count = 0;
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == text;
        return count;
    };
    EXPECT_GE(dots(0), slider_.width() / 4);
    EXPECT_GE(dots(slider_.height() - 1), slider_.width() / 4);
    slider_.SetShowFocusRect(false);
    EXPECT_EQ(dots(0), 0);
    // A QWidget deletes its children, and slider_ is a member of the fixture, so it must leave the
    // window before the window goes out of scope.
    slider_.setParent(nullptr);
}

// From 0, Right and Up add 1 each and Left takes 1. Reversed, Right takes 1 as well, because
// larger values now lie to the left. Those are the four changes counted; reversing the scale is
// not one.
TEST_F(SliderTest, KeysStepAndReverseScaleSwapsThem) {
    QTest::keyClick(&slider_, Qt::Key_Right);
    QTest::keyClick(&slider_, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(slider_.Position(), 2);
    QTest::keyClick(&slider_, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(slider_.Position(), 1);
    slider_.SetReverseScale(true);
    QTest::keyClick(&slider_, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(slider_.Position(), 0);
    EXPECT_EQ(changes_, 4);
    EXPECT_EQ(slider_.Layout().startPixel(), 191) << "the minimum at the right";
}

// The press goes to the pointer's own pixel so that the pointer stays put: x 88 gives -14 + 32 *
// 80 / 183 = -0.01, which rounds to 0. The same pixel can then be compared before, during and
// after the drag.
TEST_F(SliderTest, TheLightBarsMiddleLineShowsWhetherItIsDragged) {
    slider_.SetPointerInactiveColor(QColor(0, 0, 255));
    slider_.SetPosition(0);
    const int x = PixelOf(0);
    const int y = 10;  // the track's middle row
    EXPECT_EQ(PixelAt(&slider_, x, y), QColor(0, 0, 255));
    EXPECT_EQ(PixelAt(&slider_, x - 1, y), QColor(0, 0, 0)) << "black before it";
    EXPECT_EQ(PixelAt(&slider_, x + 1, y), QColor(slider_.palette().color(QPalette::Light).rgb()));
    testing::Press(&slider_, {x, y});
    EXPECT_EQ(PixelAt(&slider_, x, y), QColor(0, 255, 0)) << "lime while dragged";
    testing::Release(&slider_, {x, y});
    EXPECT_EQ(PixelAt(&slider_, x, y), QColor(0, 0, 255));
}

// Six major ticks split the 183 pixels into five parts of 36.6: 8, 44.6, 81.2, 117.8, 154.4 and
// 191, rounded to the columns listed below.
TEST_F(SliderTest, TicksAndTrackAreWhereTheLayoutSays) {
    slider_.SetMajorTickCount(6);
    slider_.SetShowMinorTicks(false);
    slider_.SetTrackColor(QColor(255, 255, 255));
    slider_.SetBackGroundColor(QColor(205, 215, 227));
    // Puts the pointer at the right end, x 191, away from column 100 where the track is sampled.
    slider_.SetPosition(18);
    const QImage image = slider_.grab().toImage();
    for (int x : {8, 45, 81, 118, 154, 191}) {
        EXPECT_EQ(image.pixelColor(x, 22), QColor(0, 0, 0)) << "tick at " << x;
        EXPECT_EQ(image.pixelColor(x + 2, 22), QColor(205, 215, 227)) << "beside " << x;
    }
    EXPECT_EQ(image.pixelColor(100, 11), QColor(255, 255, 255)) << "inside the track";
    EXPECT_EQ(image.pixelColor(100, 8), QColor(slider_.palette().color(QPalette::Dark).rgb()))
        << "the lowered bevel's shadow on top";
}

// The loudspeaker's and the line input's level and EQ sliders: vertical, 52 wide. A
// tick that ends right at its figure reads as a minus sign ("18" as "-18", an EQ from
// "-12" to "-12"): every figure keeps at least a space's width from its tick.
TEST(TbsMinMaxSliderTest, AVerticalSlidersFiguresStandClearOfTheirTicks) {
    struct Case {
        double min, max;
        TbOrientationTicks side;
    };
    for (const Case c : {Case{-14, 18, botBottomRight}, Case{-12, 12, botBottomRight},
                         Case{-12, 12, botTopLeft}}) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " side " << c.side);
        TbsMinMaxSlider slider;
        slider.SetShowMinMax(false);
        slider.SetOrientation(borVertical);
        slider.SetOrientationTickMarks(c.side);
        slider.SetPositionMin(c.min);
        slider.SetPositionMax(c.max);
        slider.setGeometry(10, 30, 52, 170);
        const int space = QFontMetrics(slider.LabelFont()).horizontalAdvance(QLatin1Char(' '));
        // With a space of no width, the check below would pass even for a figure that touches its
        // tick.
        ASSERT_GT(space, 1);
        const auto boxes = slider.LabelBoxes();
        std::vector<SliderTick> majors;
        for (const SliderTick& tick : slider.Layout().ticks())
            if (tick.major) majors.push_back(tick);
        // Boxes and major ticks are paired by index below, which needs equal counts and the same
        // order.
        ASSERT_EQ(boxes.size(), majors.size());
        ASSERT_EQ(boxes.size(), 2u);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const auto& [text, box] = boxes[i];
            const SliderRect& tick = majors[i].line;
            // The free pixels between tick and figure. A SliderRect's right is one past its last
            // column, while QRect's right() is the last column itself, hence the + 1 on one side
            // only. A tick with right 20 and a box starting at 25 are 5 pixels apart.
            const int clear =
                c.side == botBottomRight ? box.left() - tick.right : tick.left - (box.right() + 1);
            EXPECT_GE(clear, space) << text.toStdString();
            EXPECT_TRUE(slider.rect().contains(box)) << text.toStdString();
        }
    }
}

// With both ends at 5 the scale has length zero, which must not become a divisor when values and
// pixels are converted. Raising the minimum also carries the position along from 0 to 5, and a
// drag has nowhere else to take it.
TEST_F(SliderTest, EqualEndsPaintAndMoveWithoutFault) {
    slider_.SetPositionMin(5);
    slider_.SetPositionMax(5);
    EXPECT_DOUBLE_EQ(slider_.Position(), 5);
    for (TbTrackStyle style : {btsBox, btsLine, btsBevelLowered, btsBevelRasied}) {
        slider_.SetTrackStyle(style);
        EXPECT_FALSE(slider_.grab().isNull());
    }
    testing::Press(&slider_, {100, 10});
    testing::DragTo(&slider_, {150, 10});
    testing::Release(&slider_, {150, 10});
    EXPECT_DOUBLE_EQ(slider_.Position(), 5);

    // A slider too small for its track.
    slider_.resize(4, 4);
    // The 8 pixels before the scale alone are more than the whole width of 4, so start and end
    // cannot lie in their usual order inside the control.
    EXPECT_FALSE(slider_.grab().isNull());
    testing::Press(&slider_, {2, 2});
    testing::Release(&slider_, {2, 2});
}

// big - (-big) overflows a double to infinity, so the length of this scale cannot be had by plain
// subtraction.
TEST_F(SliderTest, EndsFarApartPaintAndMoveWithoutFault) {
    const double big = std::numeric_limits<double>::max();
    slider_.SetPositionMax(big);
    slider_.SetPositionMin(-big);
    // Neither infinite value may replace the finite end set just above; the old end stays.
    slider_.SetPositionMin(-std::numeric_limits<double>::infinity());
    slider_.SetPositionMax(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(slider_.PositionMin(), -big) << "an endless scale is refused";
    EXPECT_DOUBLE_EQ(slider_.PositionMax(), big);
    slider_.SetPosition(big);
    // Half the width, in whole pixels, leads from the left edge to the pointer's middle column,
    // which has to be the scale's last pixel.
    const SliderRect pointer = slider_.Layout().PointerRect(big);
    EXPECT_EQ(pointer.left + pointer.width() / 2, 191);
    EXPECT_FALSE(slider_.grab().isNull());
    // Pixel 8 is the scale's first, so the press has to cross the whole range and land on -big.
    testing::Press(&slider_, {8, 10});
    testing::Release(&slider_, {8, 10});
    EXPECT_DOUBLE_EQ(slider_.Position(), -big);
}

// Adding to ints this large overflows, which C++ leaves undefined. Each case gets its own slider,
// so one extreme value meets only defaults; grab() then exercises the painting, and the press and
// release the mouse handling.
TEST(TbsMinMaxSliderTest, PropertyValuesBeyondAnyScreenPaintWithoutFault) {
    using Setter = std::function<void(TbsMinMaxSlider&)>;
    const std::pair<const char*, Setter> cases[] = {
        {"PointerWidth", [](TbsMinMaxSlider& s) { s.SetPointerWidth(INT_MAX); }},
        {"PointerHeight", [](TbsMinMaxSlider& s) { s.SetPointerHeight(INT_MAX); }},
        {"EndsMargin", [](TbsMinMaxSlider& s) { s.SetEndsMargin(INT_MAX); }},
        {"EndsMargin below", [](TbsMinMaxSlider& s) { s.SetEndsMargin(INT_MIN); }},
        {"TickMargin", [](TbsMinMaxSlider& s) { s.SetTickMargin(INT_MAX); }},
        {"MajorTickLength", [](TbsMinMaxSlider& s) { s.SetMajorTickLength(INT_MAX); }},
        {"MinorTickLength", [](TbsMinMaxSlider& s) { s.SetMinorTickLength(INT_MIN); }},
        {"LabelMargin", [](TbsMinMaxSlider& s) { s.SetLabelMargin(INT_MAX); }},
        {"MinMaxMargin", [](TbsMinMaxSlider& s) { s.SetMinMaxMargin(INT_MAX); }},
        {"MinMaxPointerWidth", [](TbsMinMaxSlider& s) { s.SetMinMaxPointerWidth(INT_MAX); }},
        {"MinMaxPointerHeight", [](TbsMinMaxSlider& s) { s.SetMinMaxPointerHeight(INT_MAX); }},
        {"tick counts",
         [](TbsMinMaxSlider& s) {
             s.SetMajorTickCount(INT_MAX);
             s.SetMinorTickCount(INT_MAX);
         }},
    };
    for (const auto& [name, set] : cases) {
        SCOPED_TRACE(name);
        TbsMinMaxSlider slider;
        set(slider);
        EXPECT_FALSE(slider.grab().isNull());
        // The last case asks for INT_MAX major and minor ticks at once. A list of that length
        // could not be built or painted in useful time, so the layout must keep it bounded.
        EXPECT_LE(slider.Layout().ticks().size(), 100000u);
        testing::Press(&slider, {10, 10});
        testing::Release(&slider, {10, 10});
    }
}

// Two orientations, two tick sides and four pointer styles make 16 pictures. The band's pointers
// are bars alongside bpsBar and triangles otherwise, so both of their styles get painted too.
TEST_F(SliderTest, EveryStyleAndSidePaints) {
    slider_.SetShowMinMax(true);
    for (TbOrientation orientation : {borHorizontal, borVertical}) {
        slider_.SetOrientation(orientation);
        for (TbOrientationTicks side : {botBottomRight, botTopLeft}) {
            slider_.SetOrientationTickMarks(side);
            for (TbPointerStyle pointer : {bpsLed, bpsPointer, bpsBar, bpsLightBar}) {
                slider_.SetPointerStyle(pointer);
                slider_.SetMinMaxPointerStyle(pointer == bpsBar ? bmmpsBar : bmmpsTriangle);
                const QImage image = slider_.grab().toImage();
                // QRect's right() is left + width - 1, the last column inside, so the pixel
                // sampled below is on the frame and not beside it.
                const QRect r = [&] {
                    const SliderRect p = slider_.Layout().PointerRect(slider_.Position());
                    return QRect(p.left, p.top, p.width(), p.height());
                }();
                // The pointer's frame is black on its bottom right.
                EXPECT_EQ(image.pixelColor(r.right(), r.center().y()), QColor(0, 0, 0))
                    << orientation << side << pointer;
            }
        }
    }
}

// Press and release are sent separately because the hint's last second runs from the release, and
// the hint has to be inspected while the key is still down.
TEST_F(SliderTest, BandPointersShowTheirHintUntilASecondAfterTheKey) {
    slider_.SetShowMinMax(true);
    slider_.SetOrientation(borVertical);
    slider_.SetOrientation(borHorizontal);
    EXPECT_EQ(slider_.SelectedPart(), SliderPart::BandMin);
    double bandMin = 0;
    slider_.OnMinMaxPositionChange = [&](double min, double) { bandMin = min; };
    QTest::keyPress(&slider_, Qt::Key_Right);
    // -13.5 is not a whole step from -14: the band is not held to the main pointer's increment of
    // 1.
    EXPECT_DOUBLE_EQ(bandMin, -13.5);
    ASSERT_NE(slider_.Hint(), nullptr);
    EXPECT_EQ(slider_.Hint()->text(), "Min: -13.5");
    EXPECT_EQ(PixelAt(slider_.Hint(), slider_.Hint()->width() / 2, 1), QColor(255, 255, 128));
    EXPECT_EQ(slider_.Hint()->width() % 2, 0);
    QTest::keyRelease(&slider_, Qt::Key_Right);
    // The clock moves only through these calls, so the limit can be met exactly: the hint is there
    // after 999 ms and gone after 1000, without any real waiting.
    time_.advance(999ms);
    EXPECT_NE(slider_.Hint(), nullptr);
    time_.advance(1ms);
    EXPECT_EQ(slider_.Hint(), nullptr);
    EXPECT_DOUBLE_EQ(slider_.Position(), 0) << "the main pointer stayed";

    // Tab walks the band, then the main pointer takes the keys.
    QTest::keyClick(&slider_, Qt::Key_Tab);
    QTest::keyClick(&slider_, Qt::Key_Tab);
    EXPECT_EQ(slider_.SelectedPart(), SliderPart::Main);
    QTest::keyClick(&slider_, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(slider_.Position(), 1);
}

// The slider painted as the screen shows it, in the window's own device pixels, on a
// desktop of any scale (CTest runs these once more at 1.25 and 1.5).
QImage Painted(QWidget& window) {
    window.show();
    QCoreApplication::processEvents();
    // The image is in device pixels and carries its ratio: at 1.5 a window of 80 x 200 gives 120 x
    // 300. Callers must multiply logical coordinates by devicePixelRatio() before they read a
    // pixel.
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts black and the darker part of a smoothed edge as ink: grey 95 is dark, grey 96 no longer.
bool Dark(QRgb pixel) {
    return qGray(pixel) < 96;
}

// Beside a vertical slider the end ticks point at their figures' edges, never into a
// figure, on the screen as drawn: a tick level with a figure's middle reads as its minus
// sign (the loudspeaker's top "12" as "-12", the bottom "-12" as "--12").
TEST(SliderOnTheScreen, AVerticalSlidersEndTicksLeadIntoNoFigure) {
    for (const auto& [min, max] : {std::pair{-14.0, 18.0}, std::pair{-12.0, 12.0}}) {
        for (const TbOrientationTicks side : {botBottomRight, botTopLeft}) {
            SCOPED_TRACE(::testing::Message() << min << ".." << max << " side " << side);
            // Declared before the slider, so that the slider is destroyed first and has left its
            // parent by the time the parent deletes its children.
            QWidget parent;
            parent.resize(80, 200);
            TbsMinMaxSlider slider(&parent);
            slider.SetShowMinMax(false);
            slider.SetOrientation(borVertical);
            slider.SetOrientationTickMarks(side);
            slider.SetPositionMin(min);
            slider.SetPositionMax(max);
            slider.setGeometry(0, 0, 52, 170);
            // No focus frame along the edge among the figures' ink.
            slider.setFocusPolicy(Qt::NoFocus);
            const QImage shown = Painted(parent);
            const double scale = shown.devicePixelRatio();
            const auto boxes = slider.LabelBoxes();
            ASSERT_EQ(boxes.size(), 2U);
            // The figures' side of the ticks.
            int outer = side == botBottomRight ? 0 : 52;
            for (const auto& [text, box] : boxes)
                outer = side == botBottomRight ? std::max(outer, box.right() + 1)
                                               : std::min(outer, box.left());
            // Where the search for ink stops, in device pixels. On the right side a widest box
            // with right() 40 gives outer 41, and at a scale of 1.5 an edge of 62.
            const int edge = static_cast<int>(std::ceil(outer * scale));
            int checked = 0;
            for (const SliderTick& tick : slider.Layout().ticks()) {
                if (!tick.major) continue;
                // Along the tick's device rows, beyond the tick (away from the track),
                // no ink of a figure.
                const int first = static_cast<int>(std::floor(tick.line.top * scale));
                const int last = static_cast<int>(std::ceil(tick.line.bottom * scale)) - 1;
                const int middle =
                    static_cast<int>((tick.line.left + tick.line.right) / 2.0 * scale);
                for (int y = first; y <= last; ++y) {
                    // Only the rows the tick is drawn on.
                    if (!Dark(shown.pixel(middle, y))) continue;
                    int ink = 0;
                    if (side == botBottomRight) {
                        // One column past the tick is left out, since rounding to device pixels
                        // may let the tick spill into it: right 20 at 1.25 is column 25, and the
                        // search starts at 26.
                        int x = static_cast<int>(std::ceil(tick.line.right * scale)) + 1;
                        for (; x < edge; ++x) ink += Dark(shown.pixel(x, y)) ? 1 : 0;
                    } else {
                        // The same allowance on the left: left 30 at 1.25 is 37.5, so the tick
                        // starts in column 37, column 36 is passed over and the search runs down
                        // from 35.
                        int x = static_cast<int>(std::floor(tick.line.left * scale)) - 2;
                        for (; x >= edge; --x) ink += Dark(shown.pixel(x, y)) ? 1 : 0;
                    }
                    EXPECT_EQ(ink, 0) << "a figure on the row of the tick at " << tick.value
                                      << " (device row " << y << ")";
                }
                ++checked;
            }
            // Without major ticks the loop would compare nothing and still pass; the count rules
            // that out.
            EXPECT_EQ(checked, 2);
            // The figures are still there, whole.
            for (const auto& [text, box] : boxes)
                EXPECT_TRUE(slider.rect().contains(box)) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace controls
