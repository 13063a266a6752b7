/*
 * Binds the level, gating, processing and AEC meter frames to one microphone of an in-process unit
 * and checks both directions: a value put on the microphone must appear in the widgets, and a
 * widget moved by the user must reach the microphone. The fixture supplies the shared state:
 * presenter_ collects message boxes and plays scripted answers, unitLink_ counts what was sent,
 * and recording_ keeps what the launcher was asked to open. Changes travel through the event loop,
 * so a test runs pending events or waits with Until before it reads the other side. Meter ticks
 * sit in a singleton that outlives a test, so the meter test sets its entries before it binds a
 * frame.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <memory>
#include <stdexcept>

#include "program/dialogs/channels/ExclusiveButtons.h"
#include "program/dialogs/channels/TfmeMicAECMeter.h"
#include "program/dialogs/channels/TfmeMicGating.h"
#include "program/dialogs/channels/TfmeMicLevel.h"
#include "program/dialogs/channels/TfmeMicProcessing.h"
#include "program/dialogs/channels/tests/ChannelDialogTestSupport.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/tests/HeadsetUsbTestSupport.h"

namespace dialogs::channeltest {
namespace {

using controls::ImageToggleButton;
using controls::TbsMinMaxSlider;
using controls::ValueDisplay;

// The frames of microphone 2 of a connected Q45 (or Q47), bound as the dialogs bind them.
class MicFramesTest : public ChannelDialogFixture {
  protected:
    explicit MicFramesTest(bool q47 = false) : ChannelDialogFixture(q47) {}

    // Hands the frame its microphone, label and unit type before it is shown, then runs the events
    // that binding queued, so a test starts from a settled frame. The caller owns the result.
    template <class Frame>
    std::unique_ptr<Frame> Bind(std::unique_ptr<Frame> frame, int channel = 2) {
        frame->SetMic(Mic(channel), QStringLiteral("Mic %1").arg(channel), UnitType());
        frame->resize(1100, MicFrame::kHeight);
        // Qt reports a child as visible only while its ancestors are shown, so the isVisible
        // checks further down depend on this call.
        frame->show();
        RunPendingEvents();
        return frame;
    }
    std::unique_ptr<TfmeMicLevel> Level(int channel = 2) {
        return Bind(std::make_unique<TfmeMicLevel>(presenter_), channel);
    }
    std::unique_ptr<TfmeMicGating> Gating() {
        return Bind(std::make_unique<TfmeMicGating>(presenter_));
    }
    // The one frame here that also takes the launcher: its filter button opens another dialog
    // through it.
    std::unique_ptr<TfmeMicProcessing> Processing() {
        return Bind(std::make_unique<TfmeMicProcessing>(presenter_, recording_.launcher));
    }
    std::unique_ptr<TfmeMicAECMeter> AECMeter() {
        return Bind(std::make_unique<TfmeMicAECMeter>(presenter_));
    }
    // The type comes from the connected unit and not from a constant, so the same helpers serve
    // the Q45 and the Q47 fixtures.
    int UnitType() const {
        eObjectType type{};
        check(unit_.get_TypeID(&type));
        return static_cast<int>(type);
    }
};

// The same helpers over a Q47. The flag has to go through the constructor because the base fixture
// chooses its unit there.
class Q47MicFramesTest : public MicFramesTest {
  protected:
    Q47MicFramesTest() : MicFramesTest(true) {}
};

TEST_F(MicFramesTest, RefreshesSendNothingAndOtherOrdinalsChangeNothing) {
    auto level = Level();
    auto gating = Gating();
    auto processing = Processing();
    // Another client changes the microphone; the frames show it without writing back.
    const ITANDUMicProxy mic = Mic(2);
    check(mic.put_Gain(-7));
    check(mic.put_CoarseGain(CRS_14));
    check(mic.put_GatingMode(AUM_OFF));
    check(mic.put_GateThreshold(12));
    check(mic.put_NLP(NLP_MEDIUM));
    check(mic.put_AGC(TGL_ON));
    RunPendingEvents();
    // The puts above are traffic too. Running the events first and clearing afterwards leaves a
    // count that stands for the frames alone.
    unitLink_.link->ClearSent();

    // An ordinal no frame shows: nothing moves and nothing is sent.
    for (MicFrame* frame :
         std::initializer_list<MicFrame*>{level.get(), gating.get(), processing.get()})
        frame->DataChanged(PRP_AECMODE);
    // The microphone already holds -7, so a display showing it here would mean that a frame had
    // reread its values for an ordinal it does not show.
    EXPECT_NE(Find<ValueDisplay>(*level, "dspGain")->Value(), -7);
    EXPECT_EQ(SentCount(), 0u);

    // PRP_ALL makes each frame reread what it shows. The frames are called directly, without a
    // change fired by the microphone, so the expectations below test the refresh itself.
    for (MicFrame* frame :
         std::initializer_list<MicFrame*>{level.get(), gating.get(), processing.get()})
        frame->DataChanged(PRP_ALL);
    RunPendingEvents();
    EXPECT_EQ(Find<ValueDisplay>(*level, "dspGain")->Value(), -7);
    EXPECT_EQ(Find<TbsMinMaxSlider>(*level, "sldCoarseGain")->Position(), 14);
    // Widget and property names differ in places: btnALC shows the AGC toggle, and dspGateRatio
    // shows the gate threshold of 12 set above.
    EXPECT_TRUE(Find<ImageToggleButton>(*level, "btnALC")->Down());
    EXPECT_TRUE(Find<ImageToggleButton>(*gating, "btnManOff")->Down());
    EXPECT_EQ(Find<ValueDisplay>(*gating, "dspGateRatio")->Value(), 12);
    EXPECT_TRUE(Find<ImageToggleButton>(*processing, "btnNLPMedium")->Down());
    // Setting a control from code can raise the same signals as a user's move. A count above zero
    // would mean that a frame took its own refresh for user input and sent it back.
    EXPECT_EQ(SentCount(), 0u) << "a refresh wrote back";
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(MicFramesTest, GateModesEnableWhatTheyUse) {
    auto gating = Gating();
    // What each mode leaves enabled: ratio covers the gate ratio slider and its label, rest covers
    // hold time, off attenuation, the decay buttons and the chairman override. AUM_OFF, for
    // example, disables the ratio but keeps the rest.
    struct Case {
        const char* button;
        EAutoManual mode;
        bool ratio;
        bool rest;
    };
    const Case cases[] = {{"btnManOn", AUM_ON, false, false},
                          {"btnOverrideOn", AUM_OVERRIDE, false, false},
                          {"btnManOff", AUM_OFF, false, true},
                          {"btnAuto", AUM_AUTO, true, true}};
    // One frame goes through the modes in turn, so controls have to come back as well as go.
    // AUM_AUTO is last and leaves everything enabled, which gives the change to AUM_ON after the
    // loop something to disable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Find<ImageToggleButton>(*gating, c.button)->click();
        RunPendingEvents();
        EAutoManual mode = AUM_AUTO;
        check(Mic(2).get_GatingMode(&mode));
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(Find<TbsMinMaxSlider>(*gating, "sldGateRatio")->isEnabled(), c.ratio);
        EXPECT_EQ(Find<QLabel>(*gating, "lblGateRatio")->isEnabled(), c.ratio);
        for (const char* name : {"sldHoldTime", "sldOffAttn", "lblHoldTime", "lblOffAttn"})
            EXPECT_EQ(Find<QWidget>(*gating, name)->isEnabled(), c.rest) << name;
        EXPECT_EQ(Find<ImageToggleButton>(*gating, "btnFast")->isEnabled(), c.rest);
        EXPECT_EQ(Find<QCheckBox>(*gating, "ckbChairmanOverride")->isEnabled(), c.rest);
    }
    // A mode set elsewhere enables the same way.
    check(Mic(2).put_GatingMode(AUM_ON));
    // A put alone does not redraw a frame, as the first test shows. The fired change is what makes
    // it reread the mode, and Until allows for its delivery.
    check(Mic(2).FireDataChanged(PRP_GATINGMODE));
    EXPECT_TRUE(Until([&] { return Find<ImageToggleButton>(*gating, "btnManOn")->Down(); }));
    EXPECT_FALSE(Find<TbsMinMaxSlider>(*gating, "sldHoldTime")->isEnabled());
}

TEST_F(MicFramesTest, UserChangesReachTheMicrophone) {
    auto level = Level();
    auto gating = Gating();
    Find<TbsMinMaxSlider>(*level, "sldCoarseGain")->SetPosition(20);
    Find<TbsMinMaxSlider>(*level, "sldGain")->SetPosition(-30);
    Find<ImageToggleButton>(*level, "btnMute")->click();
    Find<TbsMinMaxSlider>(*gating, "sldHoldTime")->SetPosition(2.5);
    Find<ImageToggleButton>(*gating, "btnMedium")->click();
    RunPendingEvents();
    const ITANDUMicProxy mic = Mic(2);
    // The variables start at values other than the expected ones, so a getter that wrote nothing
    // would fail the comparison.
    ECoarseGain coarse = CRS_0;
    check(mic.get_CoarseGain(&coarse));
    // The slider works in gain while the microphone stores an enumerator, so the frame converts:
    // position 20 arrives as the value 3.
    EXPECT_EQ(coarse, 3);
    EXPECT_EQ(GainOf(mic), -30);  // a Q45's fine gain goes down to -65
    EXPECT_EQ(MuteOf(mic), TGL_ON);
    float hold = 0;
    check(mic.get_HoldTime(&hold));
    // Hold time travels as a float, hence a tolerance in place of an exact match.
    EXPECT_NEAR(hold, 2.5, 1e-4);
    ERate rate = RATE_SLOW;
    check(mic.get_DecayRate(&rate));
    EXPECT_EQ(rate, RATE_MEDIUM);
}

TEST_F(MicFramesTest, MetersShowTheirOwnReadingsWhileTicked) {
    // The clicks below toggle the boxes, so both must start unticked. The list may still hold
    // ticks from an earlier test, and it is set before the frames are bound to it.
    shell::MeterEnableList::instance().AddMeterEnable(GRP_MIC, 2, MT_POSTGAIN, false);
    shell::MeterEnableList::instance().AddMeterEnable(GRP_MIC, 2, MT_INPUT, false);
    auto level = Level();
    auto processing = Processing();
    // A coarse gain other than zero is needed to tell the two meters apart: at zero the pre-gain
    // display would equal the raw reading.
    check(Mic(2).put_CoarseGain(CRS_14));
    RunPendingEvents();
    auto* levelBox = Find<QCheckBox>(*level, "ckbMeterEnable");
    auto* preGainBox = Find<QCheckBox>(*processing, "ckbEnablePreGainMeter");
    // Clicking a disabled button does nothing in Qt, so without this check a disabled box would
    // show up later as a puzzling meter failure.
    ASSERT_TRUE(levelBox->isEnabled());
    levelBox->click();
    preGainBox->click();
    RunPendingEvents();
    // A tick has two effects, the switch on the unit and the entry in the list. One box is checked
    // for the first and the other box for the second.
    EXPECT_EQ(MeterOf(Mic(2), MT_POSTGAIN), TGL_ON);
    EXPECT_TRUE(shell::MeterEnableList::instance().GetMeterEnable(GRP_MIC, 2, MT_INPUT));

    InProcessServer::ReportMeter(unitLink_, GRP_MIC, 2, MT_POSTGAIN, -12);
    // With CRS_14 set, the raw input reading of -10 is shown as -10 - 14 = -24, while the level
    // meter shows its -12 unchanged.
    InProcessServer::ReportMeter(unitLink_, GRP_MIC, 2, MT_INPUT, -10);
    auto* levelDisplay = Find<ValueDisplay>(*level, "dspMeter");
    auto* preGain = Find<ValueDisplay>(*processing, "dspPreGain");
    // The pre-gain meter takes the coarse gain off.
    EXPECT_TRUE(Until([&] { return levelDisplay->Value() == -12 && preGain->Value() == -24; }))
        << levelDisplay->Value() << " " << preGain->Value();

    // Another meter type leaves the level meter alone; unticking shows -50 at once.
    InProcessServer::ReportMeter(unitLink_, GRP_MIC, 2, MT_ERL, -3);
    RunPendingEvents();
    EXPECT_EQ(levelDisplay->Value(), -12);
    levelBox->click();
    // Read before any events run, so the reset has to happen inside the click and cannot wait for
    // an answer from the unit.
    EXPECT_EQ(levelDisplay->Value(), -50);
    EXPECT_EQ(levelDisplay->Text(), "-50 dB");
    // A reading can still arrive after the box is unticked. The frame has to drop it, or -1 would
    // replace the resting value of -50.
    InProcessServer::ReportMeter(unitLink_, GRP_MIC, 2, MT_POSTGAIN, -1);
    RunPendingEvents();
    EXPECT_EQ(levelDisplay->Value(), -50);
    EXPECT_EQ(MeterOf(Mic(2), MT_POSTGAIN), TGL_OFF);
}

TEST_F(MicFramesTest, ModesNarrowAndWidenTheConnectedPanel) {
    auto level = Level();
    auto* panel = Find<QWidget>(*level, "pnlConnectedTo");
    auto* led = Find<controls::LedRectangle>(*level, "ledGate");
    // Expected panel width and LED position for a mode. Both grow by 115 from mode 1 to mode 2, so
    // the LED position stays 18 below the width: 47 - 29 and 162 - 144.
    struct Case {
        int mode;
        int width;
        int led;
        bool shown;
    };
    // The narrow mode comes first on the same frame, so mode 2 must bring back what mode 1 hid.
    for (const Case c :
         {Case{1, 47, 29, false}, Case{2, 162, 144, true}, Case{3, 162, 144, true}}) {
        SCOPED_TRACE(c.mode);
        level->SetMode(c.mode);
        EXPECT_EQ(panel->width(), c.width);
        EXPECT_EQ(led->x(), c.led);
        EXPECT_EQ(Find<QLabel>(*level, "lblMake")->isVisible(), c.shown);
        EXPECT_EQ(Find<QLabel>(*level, "lblConnectedTo")->isVisible(), c.shown);
        EXPECT_EQ(Find<QWidget>(*level, "pnlCoarseGain")->isVisible(), c.shown);
        EXPECT_EQ(Find<QWidget>(*level, "btnPhantomPower")->isVisible(), c.shown);
    }
}

TEST_F(MicFramesTest, NoMicrophoneIsAnError) {
    TfmeMicLevel level(presenter_);
    // Caught by hand because the message is compared as well as the type. Reaching ADD_FAILURE
    // means that SetMic accepted the empty proxy.
    try {
        level.SetMic(ITANDUMicProxy(), QStringLiteral("Mic 1"), 13);
        ADD_FAILURE() << "bound nothing";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Mic interface is nil");
    }
}

TEST_F(MicFramesTest, ConfigureAsLineInputSetsALineOnYesOnly) {
    const ITANDUMicProxy mic = Mic(2);
    // Everything a line input does not have, switched on.
    auto setUp = [&] {
        check(mic.put_PhantomPower(TGL_ON));
        check(mic.put_CoarseGain(CRS_21));
        check(mic.put_Gain(6));
        check(mic.put_AEC(TGL_ON));
        check(mic.put_NLP(NLP_SOFT));
        check(mic.put_PushToTalk(1));
        check(mic.put_NCSel(TGL_ON));
        check(mic.put_Mute(TGL_ON));
        check(mic.put_AGC(TGL_ON));
        check(mic.put_GatingMode(AUM_AUTO));
        // One filter node out of the three checked later gets a type, so the reset has something
        // to remove.
        ITANDUFilterProxy filter;
        check(mic.get_GetFilter(2, &filter));
        check(filter.SetAll(static_cast<EFilterType>(1), 1000, 3, 1));
        RunPendingEvents();
        unitLink_.link->ClearSent();
    };
    setUp();
    auto level = Level();
    auto aec = AECMeter();
    // Drops whatever was sent while the frames were bound, so that the zero count after No speaks
    // for the menu item alone.
    unitLink_.link->ClearSent();
    presenter_.scriptAnswer(shell::kBoxResultNo);
    level->LineInputItem()->trigger();
    RunPendingEvents();
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Configure as Line Input?");
    EXPECT_EQ(presenter_.boxes[0].caption, "Confirm");
    EXPECT_EQ(SentCount(), 0u);

    struct Case {
        MicFrame* frame;
        EAutoManual gating;
    };
    // Both frames offer the same item and differ in one result: the level frame leaves gating at
    // AUM_OVERRIDE, the AEC meter frame at AUM_ON. No answer is scripted here, and an unscripted
    // box counts as yes.
    for (const Case c : {Case{level.get(), AUM_OVERRIDE}, Case{aec.get(), AUM_ON}}) {
        // The previous pass has cleared these settings, so they are switched on again. The
        // listener below is created afterwards and therefore does not record the changes made
        // here.
        setUp();
        testing::HeardChanges heard(mic);
        c.frame->LineInputItem()->trigger();
        EXPECT_TRUE(Until([&] { return !heard.ordinals.empty(); })) << "no change heard";
        // The level frame's display is watched in both passes. In the second, the item belongs to
        // the AEC meter frame, so the level frame has to learn of the change from the microphone.
        auto* gain = Find<ValueDisplay>(*level, "dspGain");
        EXPECT_TRUE(Until([&] { return gain->Value() == 0; })) << gain->Value();
        RunPendingEvents();
        EOnOffToggle toggle = TGL_ON;
        check(mic.get_PhantomPower(&toggle));
        EXPECT_EQ(toggle, TGL_OFF);
        ECoarseGain coarse = CRS_56;
        check(mic.get_CoarseGain(&coarse));
        EXPECT_EQ(coarse, CRS_0);
        EXPECT_EQ(GainOf(mic), 0);
        check(mic.get_AEC(&toggle));
        EXPECT_EQ(toggle, TGL_OFF);
        ENLPType nlp = NLP_AGRESSIVE;
        check(mic.get_NLP(&nlp));
        EXPECT_EQ(nlp, NLP_OFF);
        std::int16_t ptt = 1;
        check(mic.get_PushToTalk(&ptt));
        EXPECT_EQ(ptt, 0);
        check(mic.get_NCSel(&toggle));
        EXPECT_EQ(toggle, TGL_OFF);
        EXPECT_EQ(MuteOf(mic), TGL_OFF);
        for (std::int16_t node = 1; node <= 3; ++node) {
            ITANDUFilterProxy filter;
            check(mic.get_GetFilter(node, &filter));
            EFilterType type = FT_NONE;
            check(filter.get_Type(&type));
            EXPECT_EQ(type, FT_NONE) << node;
        }
        check(mic.get_AGC(&toggle));
        EXPECT_EQ(toggle, TGL_OFF);
        EAutoManual gating = AUM_AUTO;
        check(mic.get_GatingMode(&gating));
        EXPECT_EQ(gating, c.gating);
        // The whole conversion is announced once, as PRP_ALL. One notice for each property would
        // make listeners refresh from a half converted microphone.
        EXPECT_EQ(heard.ordinals, std::vector<EPropertyOrd>{PRP_ALL});
        EXPECT_EQ(Find<ValueDisplay>(*level, "dspGain")->Value(), 0);
    }
    // One box for the refusal plus one for each pass of the loop: 1 + 2 = 3.
    EXPECT_EQ(presenter_.boxes.size(), 3u);
    EXPECT_EQ(presenter_.boxes.back().text, "Configure as Line Input?");
}

TEST_F(Q47MicFramesTest, TheLevelFrameOffersNoLineInputOnAQ47) {
    auto level = Level();
    auto aec = AECMeter();
    // An action's isVisible is its own flag and does not depend on an open menu, so it can be read
    // without showing one.
    EXPECT_FALSE(level->LineInputItem()->isVisible());
    EXPECT_FALSE(level->ApplyToAllItem()->isVisible());
    EXPECT_TRUE(aec->LineInputItem()->isVisible());
    // On the Q45 this frame's box switches MT_POSTGAIN, so code that handles the level meter has
    // to ask the frame for its type.
    EXPECT_EQ(level->MeterType(), MT_PREGAIN);
    EXPECT_FALSE(Find<QWidget>(*level, "edtChannelName")->isVisible());
    EXPECT_EQ(Find<TbsMinMaxSlider>(*level, "sldGain")->PositionMin(), -14);
}

TEST_F(MicFramesTest, ARefusedValueIsShownAndTheControlShowsTheUnitsValue) {
    auto gating = Gating();
    check(Mic(2).put_OffAttenuation(20));
    check(Mic(2).FireDataChanged(PRP_OFFATTENUATION));
    auto* display = Find<ValueDisplay>(*gating, "dspOffAttn");
    // The display must hold 20 before a bad value is entered. Otherwise the return to 20 at the
    // end could be the first refresh arriving late.
    ASSERT_TRUE(Until([&] { return display->Value() == 20; })) << display->Value();
    RunPendingEvents();
    // A value past what the server takes.
    display->SetValue(75);
    RunPendingEvents();
    // The slider and the display share this value. Exactly one box shows that the refused change
    // is not sent a second time when they are set back.
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_FALSE(presenter_.boxes[0].text.isEmpty());
    // The refused 75 must not linger: both controls go back to the 20 that the microphone still
    // holds.
    EXPECT_EQ(display->Value(), 20);
    EXPECT_EQ(Find<TbsMinMaxSlider>(*gating, "sldOffAttn")->Position(), 20);
}

TEST_F(MicFramesTest, FilterButtonOpensTheMicrophonesFilters) {
    auto processing = Processing();
    EXPECT_FALSE(processing->FilterShownActive());
    Find<ImageToggleButton>(*processing, "btnFilter")->click();
    // No events are run after the click, so the launcher has to be called from within it.
    EXPECT_EQ(recording_.calls, QStringList{"ShowFilter Mic 2 13"});
    std::int16_t channel = 0;
    // The launcher was handed an untyped block. Turning it back into a microphone and reading
    // channel 2 proves that it is the bound one and not just a matching label.
    check(ITANDUMicProxy(recording_.lastBlock).get_Channel(&channel));
    EXPECT_EQ(channel, 2);
}

}  // namespace
}  // namespace dialogs::channeltest
