/*
 * Drives the compressor dialog of one processing block against a simulated unit. A value can enter
 * through an edit, a slider or the unit's own announcement, and in each case edit, slider and
 * transfer curve must agree in the end, with a single write for a user's change and none for the
 * unit's. Further tests cover a refused value, the two meters and a missing block. The fixture
 * owns the form, so a test calls Open() first or fills form_ itself before it uses the helpers
 * that look inside the form.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <memory>

#include "program/dialogs/channels/TfrmCompressor.h"
#include "program/dialogs/channels/tests/ChannelDialogTestSupport.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/filter/tests/ServerStandIns.h"

namespace dialogs {
namespace {

using namespace channeltest;
using controls::LedBar;
using controls::ValueDisplay;
using platform::com::ComPtr;
using platform::com::DispId;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::InvokeKind;
using platform::com::Variant;

constexpr std::uint16_t kLevelReport = 9;
// The block under test; the fixture's helpers and the meter list entries all refer to it.
constexpr std::int16_t kBlock = 1;

class CompressorTest : public ChannelDialogFixture {
  protected:
    // Closes a form that a test left open while the unit and the presenter, which belong to the
    // base, still exist.
    ~CompressorTest() override {
        if (form_) form_->reject();
    }

    // Replaces any earlier form with a new one on the block and lets the first events arrive. The
    // form stays owned by form_, so the reference ends with the next Open() or reset().
    TfrmCompressor& Open() {
        form_ = std::make_unique<TfrmCompressor>(presenter_);
        EXPECT_TRUE(form_->SetBlock(ProcBlock(kBlock)));
        RunPendingEvents();
        return *form_;
    }
    // Looks inside form_, so a form must have been opened. A wrong name fails the test and returns
    // null.
    template <class Widget>
    Widget* Child(const char* name) const {
        return Find<Widget>(*form_, QString::fromLatin1(name));
    }
    ITANDUProcBlockProxy Block() const { return ProcBlock(kBlock); }
    EOnOffToggle Meter(EMeterType type) const { return MeterOf(Block(), type); }
    // Plays a meter reading from the unit, in hundredths: -600 stands for -6. The cast keeps the
    // bit pattern of a negative value, which the dialog reads back as signed.
    void Report(EMeterType type, int hundredths) {
        unitLink_.link->Report(kLevelReport, kBlock, GRP_PROC_BLOCK,
                               static_cast<std::uint16_t>(type),
                               {static_cast<std::uint32_t>(hundredths)});
        RunPendingEvents();
    }
    // Points of the transfer curve, as a user reads them off the chart.
    QList<QPointF> Points() const { return form_->Series().points(); }

    std::unique_ptr<TfrmCompressor> form_;
};

// Each parameter has a range, shared by slider and edit, and a rounding step. A typed value is
// rounded first; both controls and the unit then get the rounded one.
TEST_F(CompressorTest, TypedValuesAreRoundedShownOnBothControlsAndWrittenOnce) {
    auto& form = Open();
    struct Range {
        TfrmCompressor::Parameter parameter;
        double min, max;
    };
    for (const Range& r :
         {Range{TfrmCompressor::kGain, 0, 20}, Range{TfrmCompressor::kThreshold, -60, 20},
          Range{TfrmCompressor::kRatio, 1, 20}, Range{TfrmCompressor::kAttack, 0, 100},
          Range{TfrmCompressor::kRelease, 100, 2000}}) {
        SCOPED_TRACE(r.parameter);
        EXPECT_EQ(form.Slider(r.parameter)->PositionMin(), r.min);
        EXPECT_EQ(form.Slider(r.parameter)->PositionMax(), r.max);
        EXPECT_EQ(form.Edit(r.parameter)->MinValue(), r.min);
        EXPECT_EQ(form.Edit(r.parameter)->MaxValue(), r.max);
    }
    struct Case {
        TfrmCompressor::Parameter parameter;
        double typed;
        double shown;
    };
    // Halves go to the even step: 2.25 is 4.5 steps of 0.5, becomes 4 steps and so 2, while 155 is
    // 15.5 tens, becomes 16 tens and so 160.
    const Case cases[] = {
        {TfrmCompressor::kGain, 2.25, 2},          // to 0.5, halves to even
        {TfrmCompressor::kAttack, 3.46, 3.5},      // to 0.1
        {TfrmCompressor::kRelease, 155, 160},      // multiples of 10, halves to even
        {TfrmCompressor::kThreshold, -20.4, -20},  // to 1
        {TfrmCompressor::kRatio, 4.5, 4},          // whole, halves to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        // Cleared for each case, so the count below belongs to this value alone.
        unitLink_.link->ClearSent();
        form.Edit(c.parameter)->SetValue(c.typed);
        RunPendingEvents();
        EXPECT_DOUBLE_EQ(form.Edit(c.parameter)->Value(), c.shown);
        EXPECT_DOUBLE_EQ(form.Slider(c.parameter)->Position(), c.shown);
        // Setting the edit also moves the slider, and that move must not be written a second time.
        EXPECT_EQ(SentCount(), 1u) << "one write";
    }
    float gain = 0, attack = 0;
    std::int16_t release = 0, threshold = 0, ratio = 0;
    check(Block().get_CompGain(&gain));
    check(Block().get_CompAttack(&attack));
    check(Block().get_CompRelease(&release));
    check(Block().get_CompThreshold(&threshold));
    check(Block().get_CompRatio(&ratio));
    EXPECT_FLOAT_EQ(gain, 2);
    EXPECT_FLOAT_EQ(attack, 3.5f);
    EXPECT_EQ(release, 160);
    EXPECT_EQ(threshold, -20);
    EXPECT_EQ(ratio, 4);

    // The attack's arrows step by 0.5.
    form.Edit(TfrmCompressor::kAttack)->StepUp();
    EXPECT_DOUBLE_EQ(form.Edit(TfrmCompressor::kAttack)->Value(), 4);
    EXPECT_DOUBLE_EQ(form.Slider(TfrmCompressor::kAttack)->Position(), 4);
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(CompressorTest, ASliderMoveReachesTheUnitOnceThroughItsEdit) {
    auto& form = Open();
    unitLink_.link->ClearSent();
    // The slider does not write by itself: its value goes to the edit, which sends it. That leaves
    // one packet although two controls change.
    form.Slider(TfrmCompressor::kThreshold)->SetPosition(-33);
    RunPendingEvents();
    EXPECT_DOUBLE_EQ(form.Edit(TfrmCompressor::kThreshold)->Value(), -33);
    EXPECT_EQ(SentCount(), 1u);
    std::int16_t threshold = 0;
    check(Block().get_CompThreshold(&threshold));
    EXPECT_EQ(threshold, -33);

    // A slider between two steps: the edit gets the slider's value rounded to its step.
    form.Slider(TfrmCompressor::kGain)->SetPosition(2.3);
    RunPendingEvents();
    EXPECT_DOUBLE_EQ(form.Edit(TfrmCompressor::kGain)->Value(), 2.5);
    // The slider moves on as well: 2.3 is 4.6 steps of 0.5, which gives 5 steps, so it ends at 2.5
    // and not where it was dropped.
    EXPECT_DOUBLE_EQ(form.Slider(TfrmCompressor::kGain)->Position(), 2.5);
}

TEST_F(CompressorTest, TheChartIsTheTransferCurveOfTheEdits) {
    auto& form = Open();
    form.Edit(TfrmCompressor::kThreshold)->SetValue(-10);
    form.Edit(TfrmCompressor::kRatio)->SetValue(4);
    form.Edit(TfrmCompressor::kGain)->SetValue(0);
    RunPendingEvents();
    QList<QPointF> points = Points();
    // One point for each whole level from -40 to 20, both ends included. Index i is the input
    // level -40 + i, so index 30 lies on the threshold of -10.
    ASSERT_EQ(points.size(), 61);
    EXPECT_EQ(points.front(), QPointF(-40, -40));
    EXPECT_EQ(points[30], QPointF(-10, -10));
    EXPECT_EQ(points[31], QPointF(-9, -9.75)) << "a quarter dB a dB above the threshold";
    // The input of 20 is 30 above the threshold: -10 + 30 / 4 = -2.5.
    EXPECT_EQ(points.back(), QPointF(20, -2.5));
    for (int i = 0; i <= 30; ++i) EXPECT_EQ(points[i].y(), points[i].x());

    // At a ratio of 1 the threshold, still -10, no longer bends the curve, and the gain lifts
    // every point by 6.
    form.Edit(TfrmCompressor::kRatio)->SetValue(1);
    form.Edit(TfrmCompressor::kGain)->SetValue(6);
    RunPendingEvents();
    points = Points();
    ASSERT_EQ(points.size(), 61);
    for (const QPointF& point : points) EXPECT_DOUBLE_EQ(point.y(), point.x() + 6);

    // What the user reads around the curve.
    const QChart* chart = form.findChild<QChartView*>("chtTransfer")->chart();
    ASSERT_EQ(chart->series().size(), 1);
    EXPECT_EQ(chart->series().front()->name(), "Compressor");
    const auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    const auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->titleText(), "Input level");
    EXPECT_EQ(y->titleText(), "Output level");
    EXPECT_EQ(x->min(), -40);
    EXPECT_EQ(x->max(), 20);
    EXPECT_EQ(y->min(), -40);
    EXPECT_EQ(y->max(), 20);
}

TEST_F(CompressorTest, TheUnitsOwnChangesMoveTheControlsAndWriteNothing) {
    auto& form = Open();
    // Another client changes the block.
    check(Block().put_CompRelease(500));
    check(Block().put_CompThreshold(-25));
    check(Block().put_CompSelect(TGL_ON));
    unitLink_.link->Settle();
    // The three puts above send packets of their own. They are settled and dropped first, so that
    // anything counted later was written by the form.
    unitLink_.link->ClearSent();
    // The form learns of the new values through these announcements.
    check(Block().FireDataChanged(PRP_RELEASE));
    check(Block().FireDataChanged(PRP_THRESHOLD));
    check(Block().FireDataChanged(PRP_COMPSELECT));
    EXPECT_TRUE(Until([&] {
        return form.Slider(TfrmCompressor::kRelease)->Position() == 500 &&
               form.Edit(TfrmCompressor::kThreshold)->Value() == -25 &&
               Child<QCheckBox>("chkEnable")->isChecked();
    })) << "the unit's changes never reached the form";
    // Leaves time for an unwanted write-back to show up in the packet count.
    RunPendingEvents();
    EXPECT_DOUBLE_EQ(form.Slider(TfrmCompressor::kRelease)->Position(), 500);
    EXPECT_DOUBLE_EQ(form.Edit(TfrmCompressor::kRelease)->Value(), 500);
    EXPECT_DOUBLE_EQ(form.Edit(TfrmCompressor::kThreshold)->Value(), -25);
    EXPECT_TRUE(Child<QCheckBox>("chkEnable")->isChecked());
    EXPECT_EQ(SentCount(), 0u);
    // The curve bends at the new threshold.
    EXPECT_EQ(Points()[15].y(), -25 + Child<controls::TbsSpinEdit>("edtGain")->Value());

    // Unticking the box is the user's: it reaches the unit.
    QTest::mouseClick(Child<QCheckBox>("chkEnable"), Qt::LeftButton);
    RunPendingEvents();
    // Starts as the opposite of what is expected, so the check cannot pass on the initial value.
    EOnOffToggle on = TGL_ON;
    check(Block().get_CompSelect(&on));
    EXPECT_EQ(on, TGL_OFF);
}

// The block, but the unit refuses every ratio it is given.
class RatioRefusingBlock final : public filter::testing::Forwarder {
  public:
    using Forwarder::Forwarder;
    // Only writing the ratio fails. Reading it has another kind and is forwarded, so the form can
    // still fetch the value that the unit kept.
    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                   Variant* result) override {
        if (kind == InvokeKind::PropertyPut && dispId == ITANDUProcBlock::Dispid::CompRatio)
            return platform::com::reportError(u"Value must be between 1 and 20.", 2,
                                              ITANDUProcBlock::kIid, u"TANDUServe.TANDUProcBlock");
        return Forwarder::Invoke(dispId, kind, args, result);
    }
};

TEST_F(CompressorTest, ARefusedValueIsShownAndGivesWayToTheUnits) {
    std::int16_t ratio = 0;
    check(Block().get_CompRatio(&ratio));
    ComPtr<IDispatch> refusing(new RatioRefusingBlock(Block().dispatchPtr()));
    // Built by hand because Open() would bind the form to the plain block and not to the refusing
    // one.
    form_ = std::make_unique<TfrmCompressor>(presenter_);
    ASSERT_TRUE(form_->SetBlock(ITANDUProcBlockProxy(refusing)));
    RunPendingEvents();
    // Taken relative to the unit's ratio, so it always differs from it and a write is tried.
    form_->Edit(TfrmCompressor::kRatio)->SetValue(ratio + 3);
    RunPendingEvents();
    // Exactly one box, with the unit's own error text. After it both controls are back at the old
    // ratio.
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes.front().text, "Value must be between 1 and 20.");
    EXPECT_EQ(form_->Edit(TfrmCompressor::kRatio)->Value(), ratio);
    EXPECT_EQ(form_->Slider(TfrmCompressor::kRatio)->Position(), ratio);
    // The curve is the unit's again.
    const double threshold = form_->Edit(TfrmCompressor::kThreshold)->Value();
    const double gain = form_->Edit(TfrmCompressor::kGain)->Value();
    // The last point has the input level 20, so it must equal the form's own formula with the
    // ratio that the unit kept.
    EXPECT_DOUBLE_EQ(Points().back().y(), TfrmCompressor::OutputLevel(20, threshold, ratio, gain));
}

TEST_F(CompressorTest, MetersShowTheirReadingsOnlyWhileTicked) {
    auto& form = Open();
    auto* input = Child<ValueDisplay>("dspInput");
    auto* inputBar = Child<LedBar>("lbrInput");
    auto* compression = Child<ValueDisplay>("dspCompression");
    auto* compressionBar = Child<LedBar>("lbrCompression");
    EXPECT_FALSE(Child<QCheckBox>("chkInputMeter")->isChecked());
    // At rest the input display stands at the bottom of its bar, -30, and the compression at 0.
    EXPECT_EQ(input->Value(), -30);
    EXPECT_EQ(compression->Value(), 0);
    EXPECT_EQ(compressionBar->Position(), 0);
    EXPECT_EQ(inputBar->PositionMin(), -30);
    EXPECT_EQ(inputBar->PositionMax(), 20);
    EXPECT_EQ(compressionBar->PositionMin(), 0);
    EXPECT_EQ(compressionBar->PositionMax(), 40);
    // The same reading is sent again after the ticking below, so the tick alone makes the
    // difference.
    Report(MT_POSTGAIN, -600);
    EXPECT_EQ(compression->Value(), 0) << "unticked";

    QTest::mouseClick(Child<QCheckBox>("chkCompressionMeter"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>("chkInputMeter"), Qt::LeftButton);
    RunPendingEvents();
    EXPECT_EQ(Meter(MT_POSTGAIN), TGL_ON);
    EXPECT_EQ(Meter(MT_INPUT), TGL_ON);
    Report(MT_POSTGAIN, -600);
    EXPECT_TRUE(Until([&] { return compression->Value() == -6; })) << compression->Value();
    // The sign is turned for the bar: a reading of -6 fills 6 of its range from 0 to 40, while the
    // display keeps the -6.
    EXPECT_EQ(compressionBar->Position(), 6) << "the bar shows how much, downwards";
    Report(MT_INPUT, -1250);
    EXPECT_TRUE(Until([&] { return input->Value() == -12.5; })) << input->Value();
    EXPECT_EQ(inputBar->Position(), -12.5);

    QTest::mouseClick(Child<QCheckBox>("chkCompressionMeter"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>("chkInputMeter"), Qt::LeftButton);
    RunPendingEvents();
    // Unticking clears the last reading: both displays return to their resting values and the
    // unit's meters go off.
    EXPECT_EQ(compression->Value(), 0);
    EXPECT_EQ(compressionBar->Position(), 0);
    EXPECT_EQ(input->Value(), -30);
    EXPECT_EQ(Meter(MT_POSTGAIN), TGL_OFF);
    EXPECT_EQ(Meter(MT_INPUT), TGL_OFF);
    (void)form;
}

TEST_F(CompressorTest, ClosingSwitchesTheMetersOffAndReopeningOnAgain) {
    auto& list = shell::MeterEnableList::instance();
    // Both entries start unticked, so the clicks below tick the boxes and do not clear them.
    list.AddMeterEnable(GRP_PROC_BLOCK, kBlock, MT_INPUT, false);
    list.AddMeterEnable(GRP_PROC_BLOCK, kBlock, MT_POSTGAIN, false);
    Open();
    QTest::mouseClick(Child<QCheckBox>("chkCompressionMeter"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>("chkInputMeter"), Qt::LeftButton);
    RunPendingEvents();
    ASSERT_EQ(Meter(MT_INPUT), TGL_ON);
    form_->reject();
    form_.reset();
    // Asks the unit itself, since the form is gone by now.
    EXPECT_EQ(Meter(MT_INPUT), TGL_OFF);
    EXPECT_EQ(Meter(MT_POSTGAIN), TGL_OFF);
    EXPECT_TRUE(list.GetMeterEnable(GRP_PROC_BLOCK, kBlock, MT_INPUT)) << "the list remembers";
    EXPECT_TRUE(list.GetMeterEnable(GRP_PROC_BLOCK, kBlock, MT_POSTGAIN));

    // The new form is given no clicks; its ticks come from the list, and opening alone switches
    // the unit's meters on again.
    Open();
    EXPECT_TRUE(Child<QCheckBox>("chkInputMeter")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("chkCompressionMeter")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("chkInputMeter")->isEnabled());
    EXPECT_EQ(Meter(MT_INPUT), TGL_ON);
    EXPECT_EQ(Meter(MT_POSTGAIN), TGL_ON);
}

TEST_F(CompressorTest, ANilBlockOpensNothing) {
    TfrmCompressor form(presenter_);
    // An empty proxy is turned down through the return value, not with a message box;
    // ShowCompressor likewise returns quietly.
    EXPECT_FALSE(form.SetBlock({}));
    ShowCompressor({}, presenter_);
    EXPECT_TRUE(presenter_.boxes.empty());
}

}  // namespace
}  // namespace dialogs
