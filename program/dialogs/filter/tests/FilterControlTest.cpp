/*
 * Checks the plot's coordinate arithmetic, the rules of its property setters and the editing of
 * nodes, using the pixels of a rendered picture and the values held by simulated server filters as
 * evidence. A typical control test adds an item for a channel, adds nodes to it, changes them by
 * setter or by mouse, and calls Settle() before it compares node, server filter and picture.
 * Refusals are armed on a server filter only after earlier changes have settled, because they hit
 * the next call whatever its source. The setter tests run on a bare control with no item, and the
 * geometry test needs no control at all.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <limits>

#include "program/dialogs/filter/FilterPlotGeometry.h"
#include "program/dialogs/filter/TTANDUFilterNodes.h"
#include "program/dialogs/filter/tests/FilterControlTestSupport.h"

namespace filter {
namespace {

using namespace TANDUServeLib;
using testing::FilterControlFixture;
using testing::kGreen;

// Grid indices run through the decades in nines: 1 to 9 give 1 to 9 Hz, 10 to 18 give 10 to 90 Hz,
// and so on, so 28 is 1000 Hz, 37 is 10000 Hz and 38 is 20000 Hz. The reverse lookup rounds down
// to a grid line.
TEST(FilterPlotGeometryTest, GridAndLabels) {
    EXPECT_EQ(FilterPlotGeometry::GridFrequency(1), 1);
    EXPECT_EQ(FilterPlotGeometry::GridFrequency(9), 9);
    EXPECT_EQ(FilterPlotGeometry::GridFrequency(10), 10);
    EXPECT_EQ(FilterPlotGeometry::GridFrequency(11), 20);
    EXPECT_EQ(FilterPlotGeometry::GridFrequency(38), 20000);
    EXPECT_EQ(FilterPlotGeometry::GridIndex(20), 11);
    EXPECT_EQ(FilterPlotGeometry::GridIndex(20000), 38);
    // 25 Hz lies between the lines at 20 and 30 Hz and takes the lower one, index 11. Zero has no
    // place on a logarithmic scale and is held at the first index.
    EXPECT_EQ(FilterPlotGeometry::GridIndex(25), 11);
    EXPECT_EQ(FilterPlotGeometry::GridIndex(0), 1);

    std::vector<std::string> texts;
    for (const auto& label : FilterPlotGeometry::FrequencyLabels(20, 20000))
        texts.push_back(label.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"20", "50", "200", "500", "2 K", "5 K", "20 K"}));
    // The 36 dB range steps by 2, which gives 36 / 2 + 1 = 19 labels, both ends included.
    EXPECT_EQ(FilterPlotGeometry::LevelLabels(-18, 18).size(), 19u);
    EXPECT_EQ(FilterPlotGeometry::LevelLabels(-6, 6),
              (std::vector<int>{-6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6}))
        << "a narrow range steps by 1";

    // A plot of 430 by 258 pixels for 20 to 20000 Hz and -18 to 18 dB. One decibel takes 258 / 36,
    // about 7.17 pixels, and 0 dB falls on the middle row, 129. Rows count downwards, so the top
    // level, 18 dB, is row 0.
    const FilterPlotGeometry g(430, 258, 20, 20000, -18, 18);
    EXPECT_NEAR(g.X(20), 0, 1e-9);
    EXPECT_NEAR(g.X(20000), 430, 1e-9);
    // Converting there and back must return the same value, since a drag turns pixels into
    // frequency and gain while painting goes the other way.
    EXPECT_NEAR(g.F(g.X(1234)), 1234, 1e-6);
    EXPECT_NEAR(g.Db(g.Y(-7.5)), -7.5, 1e-9);
    EXPECT_EQ(g.Row(0), 129);
    EXPECT_EQ(g.Row(18), 0);

    // Magnitudes the plot cannot show land just outside it, never on an overflowed pixel.
    EXPECT_EQ(g.MagnitudeRow(1.0L, -18, 18), 129);
    // A magnitude of zero is minus infinity in decibels, which no integer row can hold. It is held
    // at -54 dB, one whole range of 36 dB below the lower edge: row 129 + 54 * 258 / 36 = 516,
    // well under the 258 pixels of the plot.
    EXPECT_EQ(g.MagnitudeRow(0.0L, -18, 18), g.Row(-54));
    // Infinity is not treated as a very large level: like NaN it goes below the plot. Only a
    // finite magnitude such as 1e30, which is 600 dB, is held above it at 54 dB.
    EXPECT_EQ(g.MagnitudeRow(std::numeric_limits<long double>::infinity(), -18, 18), g.Row(-54));
    EXPECT_EQ(g.MagnitudeRow(1e30L, -18, 18), g.Row(54));
    EXPECT_EQ(g.MagnitudeRow(std::numeric_limits<long double>::quiet_NaN(), -18, 18), g.Row(-54));
    EXPECT_EQ(g.MagnitudeRow(1e-30L, -18, 18), g.Row(-54));
    EXPECT_GT(g.MagnitudeRow(0.0L, -18, 18), g.Height());
}

// The presenter is declared before the control that keeps a pointer to it, so it is built first
// and destroyed last. Swapping the two members would leave the control with a dangling pointer
// during its destruction.
class FilterPropertiesTest : public ::testing::Test {
  protected:
    testing::RecordingPresenter presenter_;
    TTANDUFilterControl control_{nullptr, &presenter_};
};

// The setters keep FreqMin below FreqMax and dBMin below dBMax by ignoring a value that would make
// them meet or cross. The steps build on each other: later expectations rely on the limits left by
// earlier calls.
TEST_F(FilterPropertiesTest, WriteRulesKeepTheRangesSound) {
    EXPECT_EQ(control_.size(), QSize(200, 100));
    control_.SetFreqMax(20);
    control_.SetFreqMax(10);
    EXPECT_EQ(control_.FreqMax(), 20000) << "at or below FreqMin is ignored";
    control_.SetFreqMin(0);
    control_.SetFreqMin(20000);
    EXPECT_EQ(control_.FreqMin(), 20);
    // The nodes' range must stay within the plot's range. A request for 30000 ends at 20000, and
    // when the plot's own limit falls to 16000 the nodes' limit has to follow, or a node could be
    // placed where the plot has no column.
    control_.SetNodeFreqMax(30000);
    EXPECT_EQ(control_.NodeFreqMax(), 20000);
    control_.SetFreqMax(16000);
    EXPECT_EQ(control_.NodeFreqMax(), 16000) << "lowered with FreqMax";
    control_.SetNodeFreqMin(5);
    EXPECT_EQ(control_.NodeFreqMin(), 20);
    // The lower end mirrors this: raising FreqMin from 20 to 40 pulls NodeFreqMin up with it.
    control_.SetFreqMin(40);
    EXPECT_EQ(control_.NodeFreqMin(), 40);

    // Both calls would make the range empty, -18 to -18 and then 18 to 18, which would mean a
    // division by zero when a level is scaled to a row.
    control_.SetdBMax(-18);
    control_.SetdBMin(18);
    EXPECT_EQ(control_.dBMax(), 18);
    EXPECT_EQ(control_.dBMin(), -18);
    control_.SetdBIncrement(0);
    EXPECT_EQ(control_.dBIncrement(), 1);
    // 21 and 0 are both outside the accepted ratios, so the default of 4 survives. The negative
    // counts below end at 0 instead.
    control_.SetPlotRatio(21);
    control_.SetPlotRatio(0);
    EXPECT_EQ(control_.PlotRatio(), 4);
    control_.SetMaxNodes(-2);
    control_.SetMaxFilters(-1);
    EXPECT_EQ(control_.MaxNodes(), 0);
    EXPECT_EQ(control_.MaxFilters(), 0);
    EXPECT_FALSE(control_.SetShowPhase(true)) << "no active item";
}

class FilterControlTest : public FilterControlFixture {};

// The order of the labels is part of the check: frequencies with their unit, then levels, then
// phase. Level and phase both have 19 entries, 36 / 2 + 1 and 360 / 20 + 1, so the two scales can
// share the same rows.
TEST_F(FilterControlTest, TheAxesAreLabelledAsTheUserReadsThem) {
    AddItem(Block(), 16);
    const QImage picture = Picture();
    std::vector<QString> texts;
    for (const auto& label : control_.Labels()) texts.push_back(label.text);
    std::vector<QString> expected = {"20", "50", "200", "500", "2 K", "5 K", "20 K", "Hz"};
    for (int db = -18; db <= 18; db += 2) expected.push_back(QString::number(db));
    expected.push_back("dB");
    for (int deg = -180; deg <= 180; deg += 20) expected.push_back(QString::number(deg));
    expected.push_back("deg.");
    EXPECT_EQ(texts, expected);
    // Each text is painted where it is placed: white on the black background.
    for (const auto& label : control_.Labels()) {
        // One light pixel anywhere in the rectangle is enough, which keeps the check independent
        // of the font and its smoothing. QRect's right() and bottom() are the last pixels inside,
        // hence the inclusive loops.
        bool white = false;
        for (int y = label.rect.top(); y <= label.rect.bottom() && !white; ++y)
            for (int x = label.rect.left(); x <= label.rect.right() && !white; ++x)
                white = picture.pixelColor(x, y).lightness() > 128;
        EXPECT_TRUE(white) << label.text.toStdString();
    }
    // "2 K" is centred on the 2000 Hz grid line.
    const auto& twoK = control_.Labels()[4];
    EXPECT_NEAR(twoK.rect.center().x(), control_.ColumnOf(2000), 1);
    EXPECT_EQ(twoK.rect.top(), 300 - 32 + 5 + 1);
}

// No nodes and a flat response are different cases: a flat response draws a coloured line along 0
// dB, while here the curve has no points and the 0 dB line shows. 50 and 1000 Hz are grid
// frequencies, so black there also means that the 0 dB line covers the grid.
TEST_F(FilterControlTest, AnItemWithoutNodesDrawsNoCurve) {
    TTANDUFilterItem* item = AddItem(Block(), 16);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Nodes().Count(), 0);
    EXPECT_TRUE(item->Curve().empty());
    const QImage picture = Picture();
    const int row = control_.RowOf(0);
    for (const int f : {50, 1000, 15000})
        EXPECT_EQ(picture.pixelColor(control_.ColumnOf(f), row), QColor(Qt::black)) << f;
}

// An uneven range exposes code that takes 0 dB for the middle of the plot. With -30 to 10 dB it
// lies 30 / 40, three quarters of the way up. The new PEQ has no gain yet, so its curve runs along
// that row.
TEST_F(FilterControlTest, LevelsAreMeasuredFromTheBottomForAnyRange) {
    control_.SetdBMin(-30);
    control_.SetdBMax(10);
    control_.SetdBIncrement(5);
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    const QImage picture = Picture();
    // 30 Hz is a vertical grid line, so green there shows the curve painted over the grid. The
    // checks at 25 Hz lie between the lines of 20 and 30 Hz, where a grey pixel can come only from
    // a horizontal line.
    const int x = control_.ColumnOf(30);
    // The 0 dB line, the grid and the curve of a flat response share the labels' rows.
    EXPECT_EQ(picture.pixelColor(control_.ColumnOf(25), control_.RowOf(-10)),
              QColor(192, 192, 192));
    EXPECT_EQ(picture.pixelColor(x, control_.RowOf(0)), kGreen);
    EXPECT_EQ(picture.pixelColor(control_.ColumnOf(25), control_.RowOf(0)), kGreen);
    EXPECT_EQ(picture.pixelColor(control_.ColumnOf(25), control_.RowOf(-20)),
              QColor(192, 192, 192));
    for (const auto& label : control_.Labels()) {
        // The phase scale also has the texts "-20" and "0", on other rows in this range. Without
        // this filter they would be compared with the levels' rows.
        if (label.rect.right() >= control_.MarginLeft()) continue;  // the level labels
        if (label.text == "-20") {
            EXPECT_NEAR(label.rect.center().y(), control_.RowOf(-20), 2);
        } else if (label.text == "0") {
            EXPECT_NEAR(label.rect.center().y(), control_.RowOf(0), 2);
        }
    }
    EXPECT_EQ(control_.ActiveItem()->Nodes().EntryOf(node)->rect.center().y(), control_.RowOf(0));
}

// The node gets 12 dB first, so that a flat curve afterwards can come only from the bypass or the
// missing type. A new PEQ starts at 1000 Hz, which is where the peak is looked for.
TEST_F(FilterControlTest, ABypassedNodeOrOneWithoutTypeLeavesTheCurveFlat) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    node->SetGain(12);
    Settle();
    const int row = control_.RowOf(0);
    EXPECT_LT(control_.RowOf(11.9), row);
    EXPECT_NE(Picture().pixelColor(control_.ColumnOf(1000), row), kGreen) << "a peak at 1000 Hz";

    auto flat = [&] {
        const QImage picture = Picture();
        // Away from the node's glyph, which sits on the same row.
        for (const int f : {30, 200, 5000, 19000})
            if (picture.pixelColor(control_.ColumnOf(f), row) != kGreen) return false;
        // Curve points count from the top of the plot and not of the widget, so the top margin is
        // taken off the widget's row before comparing.
        for (const QPoint& p : control_.ActiveItem()->Curve())
            if (p.y() != row - control_.MarginTop()) return false;
        return true;
    };
    node->SetBypass(true);
    Settle();
    EXPECT_TRUE(flat()) << "bypassed";
    // The bypass is undone and the peak confirmed before the type is removed; otherwise the second
    // flat curve could still be due to the bypass.
    node->SetBypass(false);
    Settle();
    EXPECT_FALSE(flat());
    node->SetType(kNodeNone);
    Settle();
    EXPECT_EQ(node->Type(), kNodeNone);
    EXPECT_TRUE(flat()) << "no type";
}

// Follows a drag from the pixel to the server: the expected values are computed from the target
// position with the control's own geometry, then compared with both the server filter and the
// node.
TEST_F(FilterControlTest, DraggingAPeqNodePutsItsPointOnTheServerFilter) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    const PlotNode* entry = control_.ActiveItem()->Nodes().EntryOf(node);
    const QPoint start = entry->rect.center();
    const QPoint target(start.x() + 60, start.y() - 40);
    QTest::mousePress(&control_, Qt::LeftButton, {}, start);
    QTest::mouseMove(&control_, start + QPoint(1, 0));  // the move after a press is not a drag step
    QTest::mouseMove(&control_, target);
    QTest::mouseRelease(&control_, Qt::LeftButton, {}, target);
    Settle();

    const FilterPlotGeometry& g = control_.Geometry();
    const int x = target.x() - control_.MarginLeft();
    // The geometry's levels are measured upwards from the bottom of the plot, while mouse
    // positions count downwards from the top of the widget. 300 is the widget's height. The
    // tolerance of 0.006 leaves room for values rounded to hundredths.
    const int y = (300 - control_.MarginBottom()) - target.y();
    const auto v = ServerValues(*block_, node->NodeNumber());
    EXPECT_EQ(v.type, FT_PARAMETRICEQ);
    EXPECT_NEAR(v.frequency, g.F(x), 0.006);
    EXPECT_NEAR(v.gainSlope, g.Db(y), 0.006);
    EXPECT_NEAR(node->Frequency(), g.F(x), 0.006);
    EXPECT_NEAR(node->Gain(), g.Db(y), 0.006);
    // Dragged past the plot's edge, the node stops at it.
    const QPoint moved = control_.ActiveItem()->Nodes().EntryOf(node)->rect.center();
    QTest::mousePress(&control_, Qt::LeftButton, {}, moved);
    QTest::mouseMove(&control_, moved + QPoint(1, 0));
    // The corner lies beyond the plot on both axes. The frequency stops at the plot's limit of
    // 20000 Hz, but the gain stops at 15 dB, the PEQ's own limit, before it reaches the 18 dB of
    // the top edge.
    QTest::mouseMove(&control_, QPoint(499, 0));
    QTest::mouseRelease(&control_, Qt::LeftButton, {}, QPoint(499, 0));
    Settle();
    EXPECT_FLOAT_EQ(node->Frequency(), 20000);
    EXPECT_FLOAT_EQ(node->Gain(), 15) << "clamped to the PEQ's range";
}

// While a drag is under way the curve is computed with about a quarter of its points. With 430
// points at rest, the bounds below accept 87 to 142.
TEST_F(FilterControlTest, ADragThinsTheCurveUntilTheButtonIsReleased) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    const std::size_t fine = control_.ActiveItem()->Curve().size();
    EXPECT_GE(fine, 430u);
    const QPoint start = control_.ActiveItem()->Nodes().EntryOf(node)->rect.center();
    QTest::mousePress(&control_, Qt::LeftButton, {}, start);
    QTest::mouseMove(&control_, start + QPoint(1, 0));
    QTest::mouseMove(&control_, start + QPoint(20, -20));
    const std::size_t coarse = control_.ActiveItem()->Curve().size();
    EXPECT_GT(coarse, fine / 5);
    EXPECT_LT(coarse, fine / 3);
    QTest::mouseRelease(&control_, Qt::LeftButton, {}, start + QPoint(20, -20));
    // The full curve must be back as soon as the button is released, so this is checked before
    // Settle() runs.
    EXPECT_EQ(control_.ActiveItem()->Curve().size(), fine);
    Settle();
}

TEST_F(FilterControlTest, TheCursorTellsNodesAndTheHandle) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodeNotch);
    ASSERT_NE(node, nullptr);
    Settle();
    const PlotNode* entry = control_.ActiveItem()->Nodes().EntryOf(node);
    // Moves without a button reach the control under the pointer; sent to it here.
    auto hover = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(control_.mapToGlobal(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&control_, &move);
        return control_.cursor().shape();
    };
    EXPECT_EQ(hover(entry->rect.center() + QPoint(0, 3)), Qt::PointingHandCursor);
    EXPECT_EQ(hover(entry->handle.center()), Qt::SizeHorCursor);
    EXPECT_EQ(hover(QPoint(300, 40)), Qt::ArrowCursor);
}

// A second proxy on the same filter stands for another client. The notification names only the
// frequency, yet the gain and the full set of change flags are expected: the node has to take over
// all its values, not just the one named.
TEST_F(FilterControlTest, AChangeMadeElsewhereReachesTheNode) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    std::vector<TZOLvkNodeData> changes;
    QObject::connect(&control_, &TTANDUFilterControl::OnNodeChange,
                     [&](TTANDUFilterNode*, TZOLvkNodeData data) { changes.push_back(data); });
    // Another client of the server changes the filter.
    ITANDUFilterProxy filter(ComPtr<IDispatch>(block_->Filter(node->NodeNumber()).get()));
    client::check(filter.put_GainSlope(-7.5f));
    client::check(filter.put_Frequency(4000));
    client::check(filter.FireDataChanged(PRP_FREQUENCY));
    // The notification arrives through the event loop, so the test runs events until the new
    // frequency shows, and only then looks at the gain, the flags and the glyph.
    ASSERT_TRUE(testing::RunEventsUntil([&] { return node->Frequency() == 4000; }));
    EXPECT_FLOAT_EQ(node->Gain(), -7.5f);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), xndType | xndFrequency | xndBypass | xndGain | xndBandWidth);
    const PlotNode* entry = control_.ActiveItem()->Nodes().EntryOf(node);
    EXPECT_EQ(entry->rect.center(), QPoint(control_.ColumnOf(4000), control_.RowOf(-7.5)));
}

// Adding the microphone does not activate it; Activate() does. Listeners hear of the plot first,
// then of its active node, here null since the item has none, and last of a change with no flags
// set. A third item is refused by a null result alone.
TEST_F(FilterControlTest, ActivatingAnItemRaisesItsEventsInOrder) {
    control_.SetMaxFilters(2);
    AddItem(Block(), 16);
    ASSERT_NE(control_.AddNode(kNodePeq), nullptr);
    Settle();
    TTANDUFilterItem* mic = control_.AddFilterItem(Mic(), 6, QColor(0, 0, 255));
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(control_.AddFilterItem(Mic(), 6, kGreen), nullptr) << "MaxFilters, without a box";
    EXPECT_TRUE(presenter_.boxes.empty());
    std::vector<std::string> events;
    QObject::connect(&control_, &TTANDUFilterControl::OnPlotSelect,
                     [&](TTANDUFilterItem* item) { events.push_back(item == mic ? "plot" : "?"); });
    QObject::connect(&control_, &TTANDUFilterControl::OnNodeSelect,
                     [&](TTANDUFilterNode* node) { events.push_back(node ? "node" : "none"); });
    QObject::connect(&control_, &TTANDUFilterControl::OnNodeChange,
                     [&](TTANDUFilterNode*, TZOLvkNodeData data) {
                         events.push_back("change " + std::to_string(data));
                     });
    mic->Activate();
    EXPECT_EQ(events, (std::vector<std::string>{"plot", "none", "change 0"}));
    EXPECT_EQ(control_.Filters().Item(0), mic) << "the active item comes first";
    EXPECT_FALSE(control_.Filters().Item(1)->Active());
    mic->Activate();
    EXPECT_EQ(events.size(), 3u) << "unchanged";
    // The other item's curve stays on the plot, one pixel wide; the microphone has no
    // nodes and no curve.
    const QImage picture = Picture();
    // The block's PEQ sits at exactly this point, 1000 Hz and 0 dB. Green on this row only
    // therefore shows two things: the curve is one pixel wide, and an inactive item does not paint
    // its glyphs.
    const int x = control_.ColumnOf(1000);
    EXPECT_EQ(picture.pixelColor(x, control_.RowOf(0)), kGreen);
    EXPECT_NE(picture.pixelColor(x, control_.RowOf(0) - 1), kGreen);
    EXPECT_NE(picture.pixelColor(x, control_.RowOf(0) + 1), kGreen);
}

// Moving the handle ten pixels to the right widens the band from 1.0 to 1.55. Unlike a node's drag
// in the tests above, the first move after the press already counts.
TEST_F(FilterControlTest, TheBandwidthHandleSetsTheWidthByThePixel) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    node->SetBandwidth(1.0f);
    Settle();
    const QPoint handle = control_.ActiveItem()->Nodes().EntryOf(node)->handle.center();
    QTest::mousePress(&control_, Qt::LeftButton, {}, handle);
    QTest::mouseMove(&control_, handle + QPoint(10, 0));
    QTest::mouseRelease(&control_, Qt::LeftButton, {}, handle + QPoint(10, 0));
    Settle();
    EXPECT_NEAR(ServerValues(*block_, node->NodeNumber()).bandwidth, 1.55, 1e-4);
    EXPECT_NEAR(node->Bandwidth(), 1.55, 1e-4);

    // The press goes to the position read before the first drag, so the handle must still cover it
    // although the width has changed. A miss would leave 1.55. Dragging to the left edge stops at
    // the smallest width, 0.05.
    QTest::mousePress(&control_, Qt::LeftButton, {}, handle);
    QTest::mouseMove(&control_, QPoint(0, handle.y()));
    QTest::mouseRelease(&control_, Qt::LeftButton, {}, QPoint(0, handle.y()));
    Settle();
    EXPECT_NEAR(ServerValues(*block_, node->NodeNumber()).bandwidth, 0.05, 1e-4);
}

// Two limits end in the same box: the control's MaxNodes and the number of filters the channel
// has. The block still has filter 4 free, so its first refusal can come only from MaxNodes.
TEST_F(FilterControlTest, NodesStopAtMaxNodesAndAtTheChannelsFilters) {
    control_.SetMaxNodes(3);
    AddItem(Block(), 16);
    for (const int type : {kNodePeq, kNodeLowShelving, kNodeNotch}) {
        ASSERT_NE(control_.AddNode(type), nullptr) << type;
        Settle();
    }
    const int setAlls = block_->Filter(4)->SetAllCalls();
    // Starts at -1 so that the 0 expected below proves that the handler ran and that the count was
    // already right when the selection was announced.
    int remaining = -1;
    QObject::connect(&control_, &TTANDUFilterControl::OnNodeSelect,
                     [&](TTANDUFilterNode*) { remaining = control_.NodesRemaining(); });
    control_.ActiveItem()->Nodes().SetActiveNode(control_.ActiveItem()->Nodes().Node(2));
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(control_.AddNode(kNodeHighShelving), nullptr);
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"Maximum filters reached"});
    EXPECT_EQ(block_->Filter(4)->SetAllCalls(), setAlls) << "nothing sent";
    EXPECT_EQ(ServerValues(*block_, 4).type, FT_NONE);
    EXPECT_EQ(control_.ActiveItem()->Nodes().Count(), 3);

    // A microphone has three filters: with all of them in use the same box comes, before
    // any count of nodes.
    presenter_.boxes.clear();
    // Zero means no limit from MaxNodes, not that no node may be added: three nodes still go in,
    // and the fourth is stopped by the microphone's three filters.
    control_.SetMaxNodes(0);
    TTANDUFilterItem* mic = AddItem(Mic(), 6);
    ASSERT_EQ(control_.ActiveItem(), mic);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(control_.AddNode(kNodePeq), nullptr);
        Settle();
    }
    EXPECT_EQ(control_.AddNode(kNodePeq), nullptr);
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"Maximum filters reached"});
    EXPECT_EQ(mic->Nodes().Count(), 3);
}

// The limit applies to adding. A change from Butterworth to Bessel replaces one crossover by
// another and leaves the count at four, so it must pass without a second box.
TEST_F(FilterControlTest, FourCrossoversRefuseAFifthYetOneMayChangeItsKind) {
    AddItem(Block(), 16);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(control_.AddNode(kNodeButterworth), nullptr) << i;
        Settle();
    }
    EXPECT_EQ(control_.ActiveItem()->CrossoverCount(), 4);
    EXPECT_EQ(control_.AddNode(kNodeButterworth), nullptr);
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"Only 4 Crossovers allowed!"});

    TTANDUFilterNode* node = control_.ActiveNode();
    node->SetType(kNodeBessel);
    Settle();
    EXPECT_EQ(node->Type(), kNodeBessel);
    EXPECT_EQ(ServerValues(*block_, node->NodeNumber()).type, FT_BESSEL);
    EXPECT_EQ(node->Label(), std::to_string(node->NodeNumber()) + " Bessel");
    EXPECT_EQ(presenter_.boxes.size(), 1u);
}

// The filter is set before the item is added, so the node comes from loading and not from a
// notification. For a crossover, SetAll's last two arguments carry the slope, 18, and the high/low
// choice, 3; other types use them for gain and bandwidth.
TEST_F(FilterControlTest, AServerBesselLoadsAsABessel) {
    ITANDUFilterProxy filter(ComPtr<IDispatch>(block_->Filter(2).get()));
    client::check(filter.SetAll(FT_BESSEL, 800, 18, 3));
    TTANDUFilterItem* item = AddItem(Block(), 16);
    ASSERT_EQ(item->Nodes().Count(), 1);
    TTANDUFilterNode* node = item->Nodes().Node(0);
    EXPECT_EQ(node->Type(), kNodeBessel);
    // The label carries the server filter's number, 2, although the node is the first in the list.
    EXPECT_EQ(node->Label(), "2 Bessel");
    EXPECT_EQ(node->Slope(), 18);
    EXPECT_EQ(node->HighLow(), 3);
    EXPECT_EQ(control_.ActiveNode(), node);
}

// While all nodes are bypassed, a single node cannot be switched back on: the request has no
// effect on the node or on the server. Once the common bypass ends, nodes are visible again and
// accept their own bypass.
TEST_F(FilterControlTest, BypassAllHidesTheNodesAndHoldsTheirBypass) {
    control_.SetHideNodesWhenBypassAll(true);
    AddItem(Block(), 16);
    TTANDUFilterNode* peq = control_.AddNode(kNodePeq);
    Settle();
    TTANDUFilterNode* shelf = control_.AddNode(kNodeHighShelving);
    Settle();
    ASSERT_NE(peq, nullptr);
    ASSERT_NE(shelf, nullptr);
    // A point of the PEQ's glyph above the curve through it.
    const QPoint peqCentre =
        control_.ActiveItem()->Nodes().EntryOf(peq)->rect.center() + QPoint(0, -3);
    EXPECT_EQ(Picture().pixelColor(peqCentre), kGreen);

    control_.BypassAll(true);
    Settle();
    for (TTANDUFilterNode* node : {peq, shelf}) {
        EXPECT_TRUE(node->Bypass());
        EXPECT_FALSE(node->Visible());
        EXPECT_EQ(ServerValues(*block_, node->NodeNumber()).bypass, TGL_ON);
    }
    EXPECT_NE(Picture().pixelColor(peqCentre), kGreen) << "no glyph";
    peq->SetBypass(false);
    Settle();
    EXPECT_TRUE(peq->Bypass()) << "held while all are bypassed";
    EXPECT_EQ(ServerValues(*block_, peq->NodeNumber()).bypass, TGL_ON);

    control_.BypassAll(false);
    Settle();
    for (TTANDUFilterNode* node : {peq, shelf}) {
        EXPECT_FALSE(node->Bypass());
        EXPECT_TRUE(node->Visible());
    }
    peq->SetBypass(true);
    EXPECT_TRUE(peq->Bypass());
}

// The return value tells a change from a repeat, so a second identical call answers false.
TEST_F(FilterControlTest, ShowPhaseAnswersOnlyAChange) {
    AddItem(Block(), 16);
    ASSERT_NE(control_.AddNode(kNodeLowPass), nullptr);
    Settle();
    EXPECT_TRUE(control_.SetShowPhase(true));
    EXPECT_FALSE(control_.SetShowPhase(true));
    EXPECT_FALSE(control_.ActiveItem()->Phase().empty());
    // The low pass's phase passes -90 degrees at its corner: a quarter of the way up
    // from the bottom of the level range, in grey.
    const QImage picture = Picture();
    const int x = control_.ColumnOf(1000);
    bool grey = false;
    for (int dy = -2; dy <= 2; ++dy)
        grey = grey || picture.pixelColor(x, control_.RowOf(-9) + dy) == QColor(128, 128, 128);
    // The phase scale of -180 to 180 degrees shares the rows of -18 to 18 dB, so -90 degrees falls
    // on the row of -9 dB. Two rows either way allow for rounding.
    EXPECT_TRUE(grey);
}

// Deleting clears the server filter with exactly one SetAll and announces exactly one selection,
// of null. The node's number is read beforehand because the node must not be used after its
// deletion.
TEST_F(FilterControlTest, DeletingTheOnlyNodeClearsItsFilterAndSelectsNone) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    const int number = node->NodeNumber();
    const int setAlls = block_->Filter(number)->SetAllCalls();
    std::vector<TTANDUFilterNode*> selected;
    QObject::connect(&control_, &TTANDUFilterControl::OnNodeSelect,
                     [&](TTANDUFilterNode* n) { selected.push_back(n); });
    control_.DeleteActiveNode();
    Settle();
    EXPECT_EQ(block_->Filter(number)->SetAllCalls(), setAlls + 1);
    EXPECT_EQ(selected, std::vector<TTANDUFilterNode*>{nullptr});
    EXPECT_EQ(control_.ActiveNode(), nullptr);
    EXPECT_EQ(control_.ActiveItem()->Nodes().Count(), 0);
    const auto v = ServerValues(*block_, number);
    EXPECT_EQ(v.type, FT_NONE);
    EXPECT_EQ(v.frequency, 0);
    EXPECT_EQ(v.gainSlope, 0);
    EXPECT_EQ(v.bandwidth, 0);
    EXPECT_TRUE(control_.ActiveItem()->Curve().empty());
}

TEST_F(FilterControlTest, DeletingANodeClearsItsFilterAndTheFirstLeftBecomesActive) {
    AddItem(Block(), 16);
    TTANDUFilterNode* peq = control_.AddNode(kNodePeq);
    Settle();
    TTANDUFilterNode* shelf = control_.AddNode(kNodeLowShelving);
    Settle();
    TTANDUFilterNode* notch = control_.AddNode(kNodeNotch);
    Settle();
    ASSERT_TRUE(peq && shelf && notch);
    TTANDUFilterNodes& nodes = control_.ActiveItem()->Nodes();
    ASSERT_EQ(nodes.ActiveNode(), notch);
    const int shelfNumber = shelf->NodeNumber();
    const int notchNumber = notch->NodeNumber();

    // Removing a node that is not active must leave the selection alone; removing the active one
    // hands it to the first node left.
    nodes.DeleteNode(shelf);  // not the active one
    Settle();
    EXPECT_EQ(ServerValues(*block_, shelfNumber).type, FT_NONE);
    EXPECT_EQ(nodes.Count(), 2);
    EXPECT_EQ(nodes.ActiveNode(), notch);

    control_.DeleteActiveNode();
    Settle();
    EXPECT_EQ(ServerValues(*block_, notchNumber).type, FT_NONE);
    ASSERT_EQ(nodes.Count(), 1);
    EXPECT_EQ(nodes.ActiveNode(), peq);
    EXPECT_EQ(nodes.Node(0), peq);
    EXPECT_EQ(ServerValues(*block_, peq->NodeNumber()).type, FT_PARAMETRICEQ);
    // A freed server filter is the next one a new node takes.
    TTANDUFilterNode* again = control_.AddNode(kNodeHighPass);
    ASSERT_NE(again, nullptr);
    Settle();
    // The lowest free filter is taken. The three nodes held 1, 2 and 3; with 2 and 3 freed, the
    // new node gets 2.
    EXPECT_EQ(again->NodeNumber(), std::min(shelfNumber, notchNumber));
    EXPECT_EQ(again->Type(), kNodeHighPass);
}

// After a refusal the node must not keep what the user asked for. The type was already changed
// when the server refused it, so type, values and label all have to return to what the server
// filter holds.
TEST_F(FilterControlTest, ARefusedSetAllShowsTheServersTextAndTheNodeKeepsTheServersValues) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    node->SetGain(4);
    Settle();
    block_->Filter(node->NodeNumber())->RefuseNextSetAll(u"GainSlope must be -15.0 to 24.0");
    node->SetType(kNodeLowShelving);
    Settle();
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"GainSlope must be -15.0 to 24.0"});
    const auto v = ServerValues(*block_, node->NodeNumber());
    EXPECT_EQ(v.type, FT_PARAMETRICEQ);
    EXPECT_EQ(node->Type(), kNodePeq);
    EXPECT_FLOAT_EQ(node->Frequency(), v.frequency);
    EXPECT_FLOAT_EQ(node->Gain(), 4);
    EXPECT_NEAR(node->Bandwidth(), v.bandwidth, 1e-6);
    EXPECT_EQ(node->Label(), std::to_string(node->NodeNumber()) + " PEQ");
}

// The drag goes straight up, so only the gain changes. The refused value brings one box, and
// afterwards node and glyph return to 3 dB instead of staying under the pointer.
TEST_F(FilterControlTest, ARefusedPutDuringADragShowsTheTextAndTheNodeTakesTheServersValue) {
    AddItem(Block(), 16);
    TTANDUFilterNode* node = control_.AddNode(kNodePeq);
    ASSERT_NE(node, nullptr);
    Settle();
    node->SetGain(3);
    Settle();
    block_->Filter(node->NodeNumber())
        ->RefuseNextPut(ITANDUFilter::Dispid::GainSlope,
                        u"Value must be between -80.00 and 15.00.");
    const QPoint start = control_.ActiveItem()->Nodes().EntryOf(node)->rect.center();
    QTest::mousePress(&control_, Qt::LeftButton, {}, start);
    QTest::mouseMove(&control_, start + QPoint(1, 0));
    QTest::mouseMove(&control_, start + QPoint(0, -30));
    QTest::mouseRelease(&control_, Qt::LeftButton, {}, start + QPoint(0, -30));
    Settle();
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"Value must be between -80.00 and 15.00."});
    const auto v = ServerValues(*block_, node->NodeNumber());
    EXPECT_FLOAT_EQ(v.gainSlope, 3);
    EXPECT_FLOAT_EQ(node->Gain(), 3) << "the plot shows what the unit has";
    EXPECT_EQ(control_.ActiveItem()->Nodes().EntryOf(node)->rect.center().y(), control_.RowOf(3));
}

// A first node takes filter 1, so the refusal is armed there. It is used up by the first attempt;
// the second succeeds only if the failed one did not leave the filter marked as taken.
TEST_F(FilterControlTest, ANewNodeWhoseSetAllIsRefusedIsNotAdded) {
    AddItem(Block(), 16);
    block_->Filter(1)->RefuseNextSetAll(u"FiltType must be FT_NONE to FT_NOTCH");
    EXPECT_EQ(control_.AddNode(kNodePeq), nullptr);
    Settle();
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"FiltType must be FT_NONE to FT_NOTCH"});
    EXPECT_EQ(control_.ActiveItem()->Nodes().Count(), 0);
    EXPECT_EQ(ServerValues(*block_, 1).type, FT_NONE);
    EXPECT_NE(control_.AddNode(kNodePeq), nullptr) << "the filter is free for the next try";
}

// Three filters of different kinds overlap in one curve: 9 dB at 300 Hz, -6 dB from a high shelf
// at 5000 Hz and a crossover at 60 Hz. The last one added is the active node.
TEST_F(FilterControlTest, RendersAPeqAShelfAndACrossoverOnAProcessingBlock) {
    TTANDUFilterItem* item = AddItem(Block(), 16);
    TTANDUFilterNode* peq = control_.AddNode(kNodePeq);
    Settle();
    ASSERT_NE(peq, nullptr);
    peq->SetGain(9);
    peq->SetFrequency(300);
    Settle();
    TTANDUFilterNode* shelf = control_.AddNode(kNodeHighShelving);
    Settle();
    ASSERT_NE(shelf, nullptr);
    shelf->SetGain(-6);
    shelf->SetFrequency(5000);
    Settle();
    TTANDUFilterNode* crossover = control_.AddNode(kNodeLinkwitzRiley);
    Settle();
    ASSERT_NE(crossover, nullptr);
    crossover->SetHighLow(3);
    crossover->SetFrequency(60);
    Settle();
    ASSERT_EQ(item->Nodes().Count(), 3);
    control_.SetMatrixVisible(true);

    const QImage picture = Picture();
    // The picture is written to disk only when the environment variable names a path; getenv
    // returns null otherwise.
    if (const char* path = std::getenv("VANTOREL_GALLERY_PNG")) picture.save(path);

    // The curve: the product of the three at a few frequencies, on its pixel row.
    auto expectedRow = [&](double f) {
        // Filters in series multiply their complex responses, so the product starts at 1, which
        // changes nothing. The level is 20 * log10 of its magnitude: a product of magnitude 2 is
        // drawn at about 6 dB.
        std::complex<long double> h(1.0L, 0.0L);
        for (const TTANDUFilterNode* n : {peq, shelf, crossover}) h *= n->Response(f);
        return control_.RowOf(static_cast<double>(20.0L * std::log10(std::abs(h))));
    };
    // These frequencies keep away from the glyphs at 60, 300 and 5000 Hz, so a green pixel there
    // belongs to the curve. One row either way allows for rounding.
    for (const double f : {150.0, 1000.0, 15000.0}) {
        const int x = control_.ColumnOf(f);
        const int row = expectedRow(f);
        bool green = false;
        for (int dy = -1; dy <= 1; ++dy) green = green || picture.pixelColor(x, row + dy) == kGreen;
        EXPECT_TRUE(green) << f;
    }
    // The active node in yellow with its outline; the others in the item's colour.
    const PlotNode* active = item->Nodes().EntryOf(control_.ActiveNode());
    EXPECT_EQ(control_.ActiveNode(), crossover);
    EXPECT_EQ(picture.pixelColor(active->rect.center()), QColor(255, 255, 0));
    EXPECT_EQ(picture.pixelColor(item->Nodes().EntryOf(peq)->rect.center()), kGreen);
    EXPECT_EQ(picture.pixelColor(item->Nodes().EntryOf(shelf)->rect.center()), kGreen);
    EXPECT_EQ(peq->Label(), std::to_string(peq->NodeNumber()) + " PEQ");
    EXPECT_EQ(crossover->Label(), std::to_string(crossover->NodeNumber()) + " LinkwitzRiley");
    // Background, grid and the black 0 dB line.
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::black));
    // Three pixels below the row of -16 dB the horizontal line is missed, so the grey comes from
    // the vertical line at 2000 Hz.
    EXPECT_EQ(picture.pixelColor(control_.ColumnOf(2000), control_.RowOf(-16) + 3),
              QColor(192, 192, 192));
}

}  // namespace
}  // namespace filter
