/*
 * Drives the line input and output dialogs against an in-process server and compares three things:
 * what the form shows, what the server's objects hold and which commands went out on the link.
 * Values reach a form as events, so a test sets the unit up, opens the form, waits until a known
 * value is displayed and only then acts. Sent packets and heard ordinals are cleared just before
 * the action under test, which keeps loading traffic out of the counts. A second fixture repeats
 * the opening on an offline unit, where no meter command may leave.
 */
#include <QLabel>
#include <algorithm>
#include <memory>

#include "program/dialogs/channels/TfrmInput.h"
#include "program/dialogs/channels/TfrmOutput.h"
#include "program/dialogs/channels/tests/ChannelDialogTestSupport.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/tests/HeadsetUsbTestSupport.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::channeltest {
namespace {

using controls::ImageToggleButton;
using controls::TbsMinMaxSlider;
using controls::ValueDisplay;

class LineDialogTest : public ChannelDialogFixture {
  protected:
    // Shows the form without a modal loop, so the test body keeps control and can go on driving
    // it. The unit is bound before the form is shown, and the events this raises are let in before
    // the form is handed over.
    template <class Form>
    std::unique_ptr<Form> Open(int index) {
        auto form = std::make_unique<Form>(presenter_);
        form->SetUnit(unit_, index);
        form->show();
        RunPendingEvents();
        return form;
    }
    static bool Has(const std::vector<EPropertyOrd>& ordinals, EPropertyOrd ordinal) {
        return std::find(ordinals.begin(), ordinals.end(), ordinal) != ordinals.end();
    }
};

TEST_F(LineDialogTest, OnlyTheFirstInputHasAStereoMix) {
    struct Case {
        int index;
        const char* caption;
        bool stereoMix;
        int help;
    };
    // Input 1 must show the stereo mix button and its label and carry help context 22. Input 2
    // must hide both and carry 15.
    for (const Case c : {Case{2, "Line Input", false, 15}, Case{1, "Playback", true, 22}}) {
        SCOPED_TRACE(c.caption);
        bool shown = false;
        // The callback is registered ahead of ShowInput and ends by rejecting the form. The
        // `shown` flag catches the case where it never ran and so checked nothing.
        testing_support::WhenShown<TfrmInput>([&](TfrmInput& form) {
            shown = true;
            EXPECT_EQ(form.windowTitle(), c.caption);
            EXPECT_EQ(form.StereoMixButton()->isVisible(), c.stereoMix);
            EXPECT_EQ(Find<QLabel>(form, "lblStereoMix")->isVisible(), c.stereoMix);
            EXPECT_EQ(form.property("helpContext").toInt(), c.help);
            form.reject();
        });
        ShowInput(unit_, c.index, QString::fromLatin1(c.caption), presenter_);
        EXPECT_TRUE(shown);
    }
}

TEST_F(LineDialogTest, AnEqualiserMoveSwitchesTheEqualiserOnThenSendsAllThreeBands) {
    check(Input(2).put_EQSel(TGL_OFF));
    // The arguments run high, mid, low: the reads further down expect 1 for high and 3 for low.
    check(Input(2).EQSet(1, 2, 3));
    RunPendingEvents();
    auto form = Open<TfrmInput>(2);
    auto* high = Find<ValueDisplay>(*form, "dspEqualizationHigh");
    // A band move sends the three bands together, so moving before the unit's values have loaded
    // could send stale neighbours.
    ASSERT_TRUE(Until([&] { return high->Value() == 1; })) << "the bands never reached the form";
    RunPendingEvents();
    unitLink_.link->ClearSent();
    Find<TbsMinMaxSlider>(*form, "sldEqualizationMid")->SetPosition(-6);
    RunPendingEvents();
    EXPECT_EQ(Find<ValueDisplay>(*form, "dspEqualizationMid")->Value(), -6);
    EOnOffToggle selected = TGL_OFF;
    check(Input(2).get_EQSel(&selected));
    // The equaliser was switched off above, and nothing but the slider move can have switched it
    // on.
    EXPECT_EQ(selected, TGL_ON);
    float highBand = 0, mid = 0, low = 0;
    check(Input(2).get_EQHigh(&highBand));
    check(Input(2).get_EQMid(&mid));
    check(Input(2).get_EQLow(&low));
    EXPECT_EQ(highBand, 1);
    EXPECT_EQ(mid, -6);
    EXPECT_EQ(low, 3);
    // Exactly one of each: the switch-on must not be repeated, and the three bands must share a
    // single command.
    EXPECT_EQ(SentCount(kdp::cmd::EQSEL), 1u);
    EXPECT_EQ(SentCount(kdp::cmd::EQ), 1u);

    // Now on, a second move sends the bands alone.
    unitLink_.link->ClearSent();
    Find<TbsMinMaxSlider>(*form, "sldEqualizationLow")->SetPosition(4);
    RunPendingEvents();
    EXPECT_EQ(SentCount(kdp::cmd::EQSEL), 0u);
    EXPECT_EQ(SentCount(kdp::cmd::EQ), 1u);
    form->reject();
}

TEST_F(LineDialogTest, AnInputsMuteIsAnnouncedOnTheUnitAnOutputsOnTheOutputAlone) {
    testing::HeardUnitChanges unitHeard(unit_);
    auto input = Open<TfrmInput>(2);
    // Opening may itself raise changes, so the list is emptied to leave only what the click
    // causes.
    unitHeard.ordinals.clear();
    Find<ImageToggleButton>(*input, "btnMute")->click();
    EXPECT_TRUE(Until([&] { return Has(unitHeard.ordinals, PRP_MUTE); }));
    EXPECT_EQ(MuteOf(Input(2)), TGL_ON);
    input->reject();

    auto output = Open<TfrmOutput>(2);
    // Listening starts after the form has loaded, so the exact comparison below sees the click's
    // change alone.
    testing::HeardChanges outputHeard(Output(2));
    unitHeard.ordinals.clear();
    Find<ImageToggleButton>(*output, "btnMute")->click();
    EXPECT_TRUE(Until([&] { return !outputHeard.ordinals.empty(); })) << "no change heard";
    // Gives a stray announcement on the unit time to arrive. Without this the negative check below
    // could pass too early.
    RunPendingEvents();
    EXPECT_EQ(MuteOf(Output(2)), TGL_ON);
    EXPECT_FALSE(Has(unitHeard.ordinals, PRP_MUTE));
    // Compares the whole list, so a second announcement or an additional ordinal fails as well.
    EXPECT_EQ(outputHeard.ordinals, std::vector<EPropertyOrd>{PRP_MUTE});
    EXPECT_TRUE(Find<ImageToggleButton>(*output, "btnMute")->Down());
    output->reject();
}

TEST_F(LineDialogTest, TheMeterRunsWhileOpenAndTheDeviceFollowsItsOwnOrdinals) {
    auto form = Open<TfrmOutput>(1);
    EXPECT_EQ(form->property("helpContext").toInt(), 20);
    EXPECT_EQ(MeterOf(Output(1), MT_POSTGAIN), TGL_ON);
    // A level other than the resting -50, so the display can reach -9 only through this report.
    InProcessServer::ReportMeter(unitLink_, GRP_OUTPUT, 1, MT_POSTGAIN, -9);
    auto* meter = Find<ValueDisplay>(*form, "dspMeter");
    EXPECT_TRUE(Until([&] { return meter->Value() == -9; })) << meter->Value();

    // Storing a value and announcing it are separate calls. Manufacturer and model each go out
    // under their own ordinal, and the form has to follow both.
    check(Output(1).put_Manufacturer(u"Norvik"));
    check(Output(1).FireDataChanged(PRP_MANUFACTURER));
    check(Output(1).put_Model(u"R-20"));
    check(Output(1).FireDataChanged(PRP_MODEL));
    EXPECT_TRUE(Until([&] {
        return Find<QLabel>(*form, "lblManufacturer")->text() == "Norvik" &&
               Find<QLabel>(*form, "lblModelNo")->text() == "R-20";
    })) << "the device never reached the form";
    EXPECT_EQ(Find<QLabel>(*form, "lblManufacturer")->text(), "Norvik");
    EXPECT_EQ(Find<QLabel>(*form, "lblModelNo")->text(), "R-20");

    form->reject();
    RunPendingEvents();
    // The meter was on while the form was open, so closing must have switched it off.
    EXPECT_EQ(MeterOf(Output(1), MT_POSTGAIN), TGL_OFF);
}

TEST_F(LineDialogTest, ARefusedVolumeIsShownAndTheVolumeReturns) {
    check(Input(2).put_Gain(-3));
    RunPendingEvents();
    auto form = Open<TfrmInput>(2);
    auto* volume = Find<ValueDisplay>(*form, "dspVolume");
    // The starting volume has to be on display first, or its return to -3 after the refusal would
    // prove nothing.
    ASSERT_TRUE(Until([&] { return volume->Value() == -3; })) << volume->Value();
    // Goes through the display as a user's entry would. The server refuses 45, one error box
    // appears, and both form and unit stay at -3.
    volume->SetValue(45);
    RunPendingEvents();
    // An assertion, not an expectation, because the next line indexes the first box.
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_EQ(volume->Value(), -3);
    EXPECT_EQ(GainOf(Input(2)), -3);
    form->reject();
}

class OfflineLineDialogTest : public ::testing::Test {
  protected:
    // The application object comes first, since Qt needs it before a widget can be built. Folders
    // and resources are in place before a form is opened.
    OfflineLineDialogTest() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        unitLink_ = server_.CreateQ45(false);
        unit_ = ITANDUUnitObjProxy(unitLink_.object);
    }

    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    // Built from executor_, so it must stay declared after it. Members are destroyed in reverse
    // order, which ends the server before its executor.
    InProcessServer server_{executor_.executor()};
    InProcessServer::Unit unitLink_;
    ITANDUUnitObjProxy unit_;
    shell::test::ScriptedPresenter presenter_;
};

TEST_F(OfflineLineDialogTest, OfflineNoMeterIsSwitchedAndTheMeterStaysAtMinus50) {
    TfrmOutput form(presenter_);
    form.SetUnit(unit_, 2);
    form.show();
    testing_support::RunPendingEvents(unitLink_.link);
    EXPECT_EQ(Find<ValueDisplay>(form, "dspMeter")->Text(), "-50 dB");
    form.reject();
    testing_support::RunPendingEvents(unitLink_.link);
    // Covers closing as well as opening: neither the switch-on nor the switch-off may be sent to
    // an offline unit.
    EXPECT_TRUE(unitLink_.link->Sent(kdp::cmd::LVLREPORT).empty());
    EXPECT_TRUE(presenter_.boxes.empty());
}

}  // namespace
}  // namespace dialogs::channeltest
