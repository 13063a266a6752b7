/*
 * Pins down a slider's rules in plain values and rectangles, without opening a window. The
 * positions object is driven through its setters, whose boolean results are checked along with the
 * values read back. The scale maps values to pixels and back, and the layout turns one input
 * struct into the places of track, pointer, band, ticks and labels. Some tests walk a table with a
 * new object per case; the others carry state from one check to the next, so there the order of
 * the lines matters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "program/dialogs/controls/MinMaxSliderLayout.h"
#include "program/dialogs/controls/MinMaxSliderPositions.h"
#include "program/dialogs/controls/MinMaxSliderScale.h"

namespace controls {
namespace {

// Both ends lie inside the default range -65..20, so neither setter is refused in this order and
// their results can be dropped.
MinMaxSliderPositions Gain(double increment) {
    MinMaxSliderPositions p;
    p.SetPositionMin(-14);
    p.SetPositionMax(18);
    p.SetIncrement(increment);
    return p;
}

// The result of SetPosition compares the request with the stored position before rounding. 3.4 is
// stored as 3, so asking for 3.4 again still counts as new, while asking for 3 does not.
TEST(MinMaxSliderRulesTest, PositionRoundsToItsStepAndFiresForEveryNewRequest) {
    MinMaxSliderPositions p = Gain(1);
    EXPECT_TRUE(p.SetPosition(3.4));
    EXPECT_DOUBLE_EQ(p.Position(), 3);
    EXPECT_TRUE(p.SetPosition(3.4)) << "the request differs from the position";
    EXPECT_DOUBLE_EQ(p.Position(), 3);
    EXPECT_FALSE(p.SetPosition(3));

    struct Case {
        double increment, requested, expected;
    };
    // A request half-way between two steps goes to the even multiple: 2.25 / 0.5 = 4.5 gives 4
    // steps, or 2, and 2.75 / 0.5 = 5.5 gives 6 steps, or 3. The ends win over the step: 24.5 by 7
    // stops at 18, which is no multiple of 7.
    for (const Case c : {Case{0.5, 2.25, 2}, Case{0.5, 2.75, 3}, Case{1, 30, 18}, Case{1, -30, -14},
                         Case{7, 24.5, 18}}) {
        MinMaxSliderPositions q = Gain(c.increment);
        q.SetPosition(c.requested);
        EXPECT_DOUBLE_EQ(q.Position(), c.expected) << c.requested << " by " << c.increment;
    }
    MinMaxSliderPositions fresh;
    fresh.SetPosition(30);
    EXPECT_DOUBLE_EQ(fresh.Position(), 20) << "default ends -65..20";
    // 2.3 / 0.5 = 4.6 rounds to 5 steps, or 2.5.
    fresh.SetPosition(2.3);
    EXPECT_DOUBLE_EQ(fresh.Position(), 2.5) << "default step 0.5";
}

TEST(MinMaxSliderRulesTest, EndsAndIncrementsRefuseWhatCannotHold) {
    MinMaxSliderPositions p = Gain(1);
    p.SetPosition(10);
    // The position 10 lies above the new maximum, so accepting the end also pulls the position in.
    // The next three checks build on the range -14..5 that this leaves.
    EXPECT_TRUE(p.SetPositionMax(5));
    EXPECT_DOUBLE_EQ(p.Position(), 5) << "moved along, without an event of its own";
    EXPECT_FALSE(p.SetPositionMax(-20)) << "below the minimum";
    EXPECT_FALSE(p.SetPositionMin(6)) << "above the maximum";
    EXPECT_TRUE(p.SetPositionMin(5)) << "equal ends are allowed";
    // A refused step leaves the old one in force, which the read-back of 1 confirms after both
    // attempts.
    EXPECT_FALSE(p.SetIncrement(0));
    EXPECT_FALSE(p.SetIncrement(-1));
    EXPECT_DOUBLE_EQ(p.Increment(), 1);
    EXPECT_FALSE(p.SetMinMaxIncrement(0));
}

TEST(MinMaxSliderRulesTest, BandPointersFollowTheEndsAndPushEachOther) {
    MinMaxSliderPositions p = Gain(1);
    EXPECT_DOUBLE_EQ(p.BandMin(), -14) << "a band pointer at an end moves with it";
    EXPECT_DOUBLE_EQ(p.BandMax(), 18);
    // From here the two band pointers are moved against each other, and the later expectations
    // rest on the values left by the earlier calls.
    EXPECT_TRUE(p.SetBandMin(10.2));
    EXPECT_DOUBLE_EQ(p.BandMin(), 10);
    // The new maximum 4 lies below the band minimum 10, and the pointer just written wins, so the
    // other one gives way.
    EXPECT_TRUE(p.SetBandMax(4));
    EXPECT_DOUBLE_EQ(p.BandMin(), 4) << "pushed down by the maximum";
    // 40 is first held at the end 18, and that 18 then pushes the band maximum up from 4.
    EXPECT_TRUE(p.SetBandMin(40));
    EXPECT_DOUBLE_EQ(p.BandMin(), 18);
    EXPECT_DOUBLE_EQ(p.BandMax(), 18);

    // The step passed to Gain belongs to the main position. The selected band pointer moves by its
    // own 0.5, so one key press takes it from 18 to 17.5.
    p.Select(SliderPart::BandMax);
    EXPECT_DOUBLE_EQ(p.KeyStep(), 0.5);
    EXPECT_TRUE(p.StepSelected(+1, true)) << "reversed: up lowers";
    EXPECT_DOUBLE_EQ(p.BandMax(), 17.5);
}

TEST(MinMaxSliderRulesTest, TabCyclesThroughTheBandBeforeLeaving) {
    struct Case {
        TbOrientation orientation;
        bool forward;
        std::vector<SliderPart> visited;  // from the cycle's start, before leaving
    };
    using enum SliderPart;
    // Turning the slider upright reverses the order: forward on a vertical one visits the parts as
    // backward does on a horizontal one.
    const Case cases[] = {
        {borHorizontal, true, {BandMin, BandMax, Main}},
        {borHorizontal, false, {Main, BandMax, BandMin}},
        {borVertical, true, {Main, BandMax, BandMin}},
        {borVertical, false, {BandMin, BandMax, Main}},
    };
    for (const Case& c : cases) {
        MinMaxSliderPositions p;
        p.Select(c.visited.front());
        for (std::size_t i = 1; i < c.visited.size(); ++i) {
            EXPECT_TRUE(p.Tab(c.forward, c.orientation, true));
            EXPECT_EQ(p.Selected(), c.visited[i]);
        }
        // At the last part Tab returns false and still puts the selection back to the first, so
        // the next visit starts the cycle anew.
        EXPECT_FALSE(p.Tab(c.forward, c.orientation, true)) << "the focus moves on";
        EXPECT_EQ(p.Selected(), c.visited.front());
    }
    // With the last argument false there is no band to walk through, and the very first Tab lets
    // the focus go.
    MinMaxSliderPositions plain;
    EXPECT_FALSE(plain.Tab(true, borHorizontal, false));
}

TEST(MinMaxSliderRulesTest, ScaleMapsBothWaysAndSurvivesEqualEnds) {
    // The arguments are the two values followed by the pixels they fall on.
    const MinMaxSliderScale up(-14, 18, 8, 191);
    EXPECT_EQ(up.ValueToPixel(-14), 8);
    EXPECT_EQ(up.ValueToPixel(18), 191);
    EXPECT_EQ(up.ValueToPixel(2), 100);  // 8 + 183 / 2 = 99.5, to even
    EXPECT_DOUBLE_EQ(up.PixelToValue(8), -14);
    EXPECT_DOUBLE_EQ(up.PixelToValue(500), 18) << "kept on the scale";
    // The start pixel may be larger than the end pixel. That is how a vertical scale grows upwards
    // while pixel rows count downwards.
    const MinMaxSliderScale vertical(-14, 18, 191, 8);
    EXPECT_EQ(vertical.ValueToPixel(18), 8);
    EXPECT_DOUBLE_EQ(vertical.PixelToValue(191), -14);

    // With equal ends the value distance is 0 and cannot be divided by, so values map to the start
    // pixel and pixels map to the common end.
    const MinMaxSliderScale equalEnds(5, 5, 8, 191);
    EXPECT_EQ(equalEnds.ValueToPixel(5), 8);
    EXPECT_EQ(equalEnds.ValueToPixel(9), 8);
    EXPECT_DOUBLE_EQ(equalEnds.PixelToValue(100), 5);
    // Here the pixel distance is 0 instead, and the reverse mapping falls back to the start value.
    const MinMaxSliderScale onePixel(-14, 18, 8, 8);
    EXPECT_DOUBLE_EQ(onePixel.PixelToValue(100), -14);

    // Ends whose distance does not fit a double still map.
    const double big = std::numeric_limits<double>::max();
    // The distance big - (-big) overflows to infinity, so a mapping that formed it directly would
    // lose these results.
    const MinMaxSliderScale whole(-big, big, 8, 191);
    EXPECT_EQ(whole.ValueToPixel(big), 191);
    EXPECT_EQ(whole.ValueToPixel(0), 100);
    EXPECT_EQ(whole.ValueToPixel(-big), 8);
    EXPECT_DOUBLE_EQ(whole.PixelToValue(191), big);
    // Pixel 100 lies 92 of 183 pixels along, so the value is big * (2 * 92 / 183 - 1) = big / 183.
    // Dividing by big makes the small tolerance meaningful.
    EXPECT_NEAR(whole.PixelToValue(100) / big, 1.0 / 183, 1e-12);
}

// The bar sizes fit twice the pointer's extent plus 1 along the track and plus 3 across it: 2 * 5
// + 1 = 11 and 2 * 1 + 3 = 5 horizontally, 2 * 1 + 1 = 3 and 2 * 5 + 3 = 13 vertically.
TEST(MinMaxSliderRulesTest, PointerBoxSizes) {
    struct Case {
        TbPointerStyle style;
        TbOrientation orientation;
        SliderBoxSize size;
    };
    // PointerWidth 5, PointerHeight 1.
    const Case cases[] = {
        {bpsLed, borHorizontal, {17, 9}},      {bpsLed, borVertical, {9, 17}},
        {bpsPointer, borHorizontal, {11, 5}},  {bpsPointer, borVertical, {3, 13}},
        {bpsBar, borHorizontal, {11, 5}},      {bpsBar, borVertical, {3, 13}},
        {bpsLightBar, borHorizontal, {15, 7}}, {bpsLightBar, borVertical, {7, 15}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointerBoxSize(c.style, c.orientation, 5, 1), c.size)
            << c.style << " " << c.orientation;
    }
}

// A light-bar pointer 7 along and 15 across the track, the band off.
SliderLayoutInput Horizontal200(TbTrackStyle style, TbOrientationTicks side = botBottomRight) {
    SliderLayoutInput in;
    in.width = 200;
    in.height = 60;
    in.orientation = borHorizontal;
    in.pointerWidth = 1;
    in.pointerHeight = 5;
    in.trackStyle = style;
    in.tickSide = side;
    in.showMinMax = false;
    in.positionMin = -14;
    in.positionMax = 18;
    return in;
}

TEST(MinMaxSliderRulesTest, TrackLayoutOfEveryStyleAndSide) {
    struct Case {
        const char* name;
        SliderLayoutInput input;
        SliderRect track;
        int start;
        int end;
    };
    // Fitting widens the box track to 18 pixels, enough to surround the 15 of the pointer, and
    // shortens the travel by two pixels at either end: 10..189 instead of 8..191.
    SliderLayoutInput fitted = Horizontal200(btsBox);
    fitted.fitTrackToPointer = true;
    SliderLayoutInput vertical = Horizontal200(btsBevelLowered);
    // Control size and pointer size are exchanged together with the orientation, so this is the
    // horizontal slider turned and its expected track is the same rectangle with the axes swapped.
    vertical.orientation = borVertical;
    vertical.width = 60;
    vertical.height = 200;
    vertical.pointerWidth = 5;
    vertical.pointerHeight = 1;
    SliderLayoutInput verticalLeft = vertical;
    verticalLeft.tickSide = botTopLeft;
    SliderLayoutInput reversed = Horizontal200(btsBevelLowered);
    // Reversing exchanges the start and end pixels and leaves the track rectangle as it was.
    reversed.reverseScale = true;
    const Case cases[] = {
        {"bevel", Horizontal200(btsBevelLowered), {7, 8, 193, 13}, 8, 191},
        {"raised bevel", Horizontal200(btsBevelRasied), {7, 8, 193, 13}, 8, 191},
        {"bevel, ticks above",
         Horizontal200(btsBevelLowered, botTopLeft),
         {7, 47, 193, 52},
         8,
         191},
        {"line", Horizontal200(btsLine), {8, 10, 194, 11}, 10, 191},
        {"box fitted", fitted, {5, 3, 195, 21}, 10, 189},
        {"box", Horizontal200(btsBox), {6, 7, 194, 14}, 8, 191},
        {"vertical, from the bottom up", vertical, {8, 7, 13, 193}, 191, 8},
        {"vertical, ticks left", verticalLeft, {47, 7, 52, 193}, 191, 8},
        {"reversed", reversed, {7, 8, 193, 13}, 191, 8},
    };
    for (const Case& c : cases) {
        const MinMaxSliderLayout layout(c.input);
        EXPECT_EQ(layout.track(), c.track) << c.name;
        EXPECT_EQ(layout.startPixel(), c.start) << c.name;
        EXPECT_EQ(layout.endPixel(), c.end) << c.name;
    }
}

TEST(MinMaxSliderRulesTest, PointerBandAndTicksLieBesideTheTrack) {
    SliderLayoutInput in = Horizontal200(btsBevelLowered);
    in.majorTickCount = 6;
    in.minorTickCount = 1;
    const MinMaxSliderLayout layout(in);
    // The right and bottom edges are exclusive: 5..12 covers the pixels 5 to 11, centred on the
    // start pixel 8.
    EXPECT_EQ(layout.PointerRect(-14), (SliderRect{5, 3, 12, 18}));

    std::vector<double> values;
    std::vector<int> pixels;
    for (const SliderTick& tick : layout.ticks()) {
        if (!tick.major) continue;
        values.push_back(tick.value);
        pixels.push_back(tick.pixel);
        // Beyond the pointer box (ends at 18) by the tick margin, 6 long.
        EXPECT_EQ(tick.line, (SliderRect{tick.pixel, 20, tick.pixel + 1, 26}));
    }
    // Six major ticks leave five gaps of 32 / 5 = 6.4. In pixels a gap is 183 / 5 = 36.6, so the
    // second tick falls on 44.6, rounded to 45.
    const std::vector<double> expected{-14, -7.6, -1.2, 5.2, 11.6, 18};
    // Stops the test on a wrong count, since the loop below indexes both vectors.
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-9);
    EXPECT_EQ(pixels, (std::vector<int>{8, 45, 81, 118, 154, 191}));
    // One minor tick half-way between two majors, 4 long from the track side.
    const SliderTick& minor = layout.ticks()[1];
    EXPECT_FALSE(minor.major);
    // The ticks are ordered by value, minor ones between their majors, so index 1 is half a gap
    // above the first: -14 + 3.2.
    EXPECT_NEAR(minor.value, -10.8, 1e-9);
    EXPECT_EQ(minor.line.height(), 4);
    EXPECT_EQ(minor.line.top, 20);
    // Centred on the 6 pixels of the major ticks, or ending with them.
    in.minorTickAlignment = bmtaCenter;
    // Centred: 20 + (6 - 4) / 2 = 21. Ending with the major ticks: 26 - 4 = 22.
    EXPECT_EQ(MinMaxSliderLayout(in).ticks()[1].line.top, 21);
    in.minorTickAlignment = bmtaOutside;
    EXPECT_EQ(MinMaxSliderLayout(in).ticks()[1].line.top, 22);

    // With the band: a strip one pixel past the pointer box, the ticks past the band.
    in.showMinMax = true;
    const MinMaxSliderLayout banded(in);
    // The pointer box ends at 18, so the band starts at 19. It ends at 26, and the ticks keep
    // their two pixels of distance from it.
    EXPECT_EQ(banded.band(), (SliderRect{7, 19, 193, 26}));
    EXPECT_EQ(banded.BandPointerRect(18), (SliderRect{188, 19, 195, 26}));
    EXPECT_EQ(banded.ticks().front().line.top, 28);

    // Labels centred on their ticks, the end labels moved in just far enough to be
    // read whole: a "-14" cut at the edge would read "14".
    struct LabelCase {
        int pixel, width, left;
    };
    // At 8 a centred label would start at -2 and is moved to 0; at 191 it would end at 201 and is
    // moved left by one. A label wider than the control cannot fit and stays centred: 100 - 150 =
    // -50.
    for (const LabelCase c : {LabelCase{100, 20, 90}, LabelCase{8, 20, 0}, LabelCase{191, 20, 180},
                              LabelCase{100, 300, -50}}) {
        // This is still the first layout, without the band. Later changes to the input do not
        // reach it, so its ticks start at 20 and not at 28.
        const SliderRect label = layout.LabelRect(c.pixel, c.width, 14);
        EXPECT_EQ(label.left, c.left) << "label " << c.width << " wide at " << c.pixel;
        EXPECT_EQ(label.width(), c.width);
        EXPECT_EQ(label.top, 20 + 6 + 1) << "beyond the tick's far end by LabelMargin";
    }

    // Equal ends put everything on the start pixel.
    in.positionMin = 5;
    in.positionMax = 5;
    const MinMaxSliderLayout flat(in);
    for (const SliderTick& tick : flat.ticks()) EXPECT_EQ(tick.pixel, 8);
    EXPECT_DOUBLE_EQ(flat.PixelToValue(150), 5);
}

}  // namespace
}  // namespace controls
