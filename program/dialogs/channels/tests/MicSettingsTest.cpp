/*
 * Runs the microphone settings dialogs as a whole against an in-process unit: the form with eight
 * rows on four pages, and the three-row form for a pod or box on a Q47. A form is told which
 * microphones it covers, then given the unit, then shown; from there on, changes on the unit reach
 * its rows through the event loop. Opening applies the ticks in the shared meter list to the
 * unit's meters, and closing switches those meters off again. Tests therefore fill the list before
 * they open a form and run events after closing it.
 */
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "program/client/TTANDUUnit.h"
#include "program/dialogs/channels/TfmeMicAECMeter.h"
#include "program/dialogs/channels/TfmeMicGating.h"
#include "program/dialogs/channels/TfmeMicGlobalGating.h"
#include "program/dialogs/channels/TfmeMicGlobalProcessing.h"
#include "program/dialogs/channels/TfmeMicLevel.h"
#include "program/dialogs/channels/TfmeMicProcessing.h"
#include "program/dialogs/channels/TfrmMicSettings.h"
#include "program/dialogs/channels/TfrmTANDUMicSettings.h"
#include "program/dialogs/channels/tests/ChannelDialogTestSupport.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::channeltest {
namespace {

using controls::LedRectangle;

// The Q45 meters that closing has to switch off, for each of the eight microphones. MT_PREGAIN is
// not among them; the Q47 tests check it separately.
constexpr EMeterType kFiveMeters[] = {MT_POSTGAIN, MT_INPUT, MT_ERL, MT_ERLE, MT_ERL_ERLE};

class MicSettingsTest : public ChannelDialogFixture {
  protected:
    explicit MicSettingsTest(bool q47 = false) : ChannelDialogFixture(q47) {}

    // The first microphone is set before the unit, so the rows know their channels when the unit
    // arrives. Open(9) puts microphone 9 on row 0 and microphone 16 on row 7.
    std::unique_ptr<TfrmMicSettings> Open(int first = 1) {
        auto form = std::make_unique<TfrmMicSettings>(presenter_, recording_.launcher);
        form->SetFirstMic(first);
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
    // The gate LEDs of one row on every page.
    static std::vector<LedRectangle*> Leds(const TfrmMicSettings& form, int row) {
        // Rows count from zero and microphones from one, so on a form opened at microphone 1, row
        // 2 belongs to microphone 3.
        return {form.Level(row)->GateLed(), form.Processing(row)->GateLed(),
                form.Gating(row)->GateLed(), form.AECMeter(row)->GateLed()};
    }
};

TEST_F(MicSettingsTest, BuildsEightRowsOnFourPagesFromTheFirstMicrophone) {
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Mic Settings");
    EXPECT_EQ(form->property("helpContext").toInt(), 27);
    for (int row = 0; row < TfrmMicSettings::kRows; ++row) {
        EXPECT_EQ(form->Level(row)->objectName(), QStringLiteral("MicLevel%1").arg(row + 1));
        EXPECT_EQ(form->Level(row)->Label(), QStringLiteral("Mic %1").arg(row + 1));
        EXPECT_EQ(form->AECMeter(row)->Label(), QStringLiteral("Mic %1").arg(row + 1));
    }
    // The rows stack below the unit's settings, one row's height apart.
    form->PageButtons()->Button(1)->click();
    // Positions are meaningful once a page has been laid out, and that takes the page being
    // current and the events being run.
    RunPendingEvents();
    EXPECT_LT(form->GlobalProcessing()->y(), form->Processing(0)->y());
    EXPECT_EQ(form->Level(1)->y() - form->Level(0)->y(), MicFrame::kHeight);
    // These are flags of the actions, so they can be read although the gating page is not the
    // current one.
    EXPECT_TRUE(form->Gating(0)->ApplyToAllItem()->isVisible());
    EXPECT_FALSE(form->Level(0)->ApplyToAllItem()->isVisible());
    // Only "Close" closes it.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    // A QDialog rejects on Escape by default, so the form has to swallow the key to stay open.
    EXPECT_TRUE(form->isVisible());
    form->findChild<QPushButton*>("btnClose")->click();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MicSettingsTest, ClosingSwitchesFiveMetersOffForItsEightMicrophones) {
    // Ticks are stored before the form exists because opening it is what carries them to the unit:
    // 8 microphones with 5 meters each make 40 switches.
    for (int channel = 1; channel <= 8; ++channel)
        for (const EMeterType type : kFiveMeters)
            shell::MeterEnableList::instance().AddMeterEnable(GRP_MIC, channel, type, true);
    auto form = Open();
    for (int channel = 1; channel <= 8; ++channel)
        for (const EMeterType type : kFiveMeters)
            EXPECT_EQ(MeterOf(Mic(channel), type), TGL_ON) << channel << " " << type;
    form->accept();
    RunPendingEvents();
    for (int channel = 1; channel <= 8; ++channel)
        for (const EMeterType type : kFiveMeters)
            EXPECT_EQ(MeterOf(Mic(channel), type), TGL_OFF) << channel << " " << type;
    // The boxes come back ticked.
    EXPECT_TRUE(shell::MeterEnableList::instance().GetMeterEnable(GRP_MIC, 3, MT_ERLE));
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(MicSettingsTest, TheExpansionsDialogClosesWithoutMeterTrafficWhenTheM4XGoes) {
    InProcessServer::ReportQ45Pods(unitLink_, true);
    RunPendingEvents();
    VariantBool present;
    check(unit_.get_CorvadaM4XPresent(&present));
    // Without the expansion there would be nothing to take away, and the wait for the form to
    // close would fail for the wrong reason.
    ASSERT_TRUE(present.isTrue());
    // Ticked meters give closing something to switch off. With none ticked, the zero count at the
    // end would prove nothing.
    for (int channel = 9; channel <= 16; ++channel)
        shell::MeterEnableList::instance().AddMeterEnable(GRP_MIC, channel, MT_POSTGAIN, true);
    auto form = Open(9);
    EXPECT_EQ(form->Level(0)->Label(), "Mic 9");
    EXPECT_EQ(form->Level(7)->Label(), "Mic 16");
    ASSERT_TRUE(form->isVisible());

    // Opening switched meters on, which is traffic of its own, so the count restarts just before
    // the expansion goes.
    unitLink_.link->ClearSent();
    InProcessServer::ReportQ45Pods(unitLink_, false);
    EXPECT_TRUE(Until([&] { return !form->isVisible(); })) << "the dialog stayed";
    RunPendingEvents();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    // The microphones have gone with the expansion, so closing must skip the meter commands it
    // otherwise sends. The count covers this one command and leaves other traffic aside.
    EXPECT_EQ(SentCount(kdp::cmd::LVLREPORT), 0u);
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(MicSettingsTest, TheUnitsOwnMicrophonesStayWhenTheM4XGoes) {
    InProcessServer::ReportQ45Pods(unitLink_, true);
    RunPendingEvents();
    auto form = Open(1);
    // Another listener on the unit tells when the news has come.
    bool heard = false;
    client::TTANDUUnit listener;
    listener.bind(unit_);
    QObject::connect(&listener, &client::TTANDUUnit::DataChanged,
                     [&](EPropertyOrd ordinal) { heard = heard || ordinal == PRP_PODTYPE; });
    InProcessServer::ReportQ45Pods(unitLink_, false);
    ASSERT_TRUE(Until([&] { return heard; })) << "the expansion never went";
    // The listener may hear the news before the form does. Running the remaining events gives the
    // form its chance to close before it is judged.
    RunPendingEvents();
    EXPECT_TRUE(form->isVisible());
    form->accept();
}

TEST_F(MicSettingsTest, ApplyToAllCopiesOnYesAndEveryMicrophoneKeepsItsName) {
    // Each microphone gets a different name, so a copy that included the name would show up on
    // microphones 2 to 8.
    for (int channel = 1; channel <= 8; ++channel)
        check(Mic(channel).put_Name(QStringLiteral("Desk %1").arg(channel).toStdU16String()));
    check(Mic(1).put_Gain(-9));
    check(Mic(1).put_Mute(TGL_ON));
    RunPendingEvents();
    auto form = Open();
    // What is copied is what the first row shows: wait for the unit's values to reach it.
    auto* gain = Find<controls::ValueDisplay>(*form->Level(0), "dspGain");
    ASSERT_TRUE(Until([&] { return gain->Value() == -9 && form->Level(0)->MuteButton()->Down(); }))
        << "the first microphone's values never reached the form";
    RunPendingEvents();
    unitLink_.link->ClearSent();

    // The refusal comes first, while the other microphones still differ from the first one. After
    // a successful copy it could no longer be told from an acceptance.
    presenter_.scriptAnswer(shell::kBoxResultNo);
    form->Gating(0)->ApplyToAllItem()->trigger();
    RunPendingEvents();
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Apply to all?");
    EXPECT_EQ(presenter_.boxes[0].caption, "Confirm");
    EXPECT_EQ(SentCount(), 0u);
    EXPECT_NE(GainOf(Mic(5)), -9);

    // Triggered from a gating row, yet gain and mute are expected to arrive: the item copies the
    // microphone's settings and not just those of its own page. The unscripted box counts as yes.
    form->Gating(0)->ApplyToAllItem()->trigger();
    // Waits on the last microphone, then runs the remaining events before the eight are compared.
    EXPECT_TRUE(Until([&] { return GainOf(Mic(8)) == -9 && MuteOf(Mic(8)) == TGL_ON; }));
    RunPendingEvents();
    for (int channel = 1; channel <= 8; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(GainOf(Mic(channel)), -9);
        EXPECT_EQ(MuteOf(Mic(channel)), TGL_ON);
        EXPECT_EQ(NameOf(Mic(channel)), QStringLiteral("Desk %1").arg(channel));
    }
    // One box for the refusal and one for the copy, so the copy asks once and not once per
    // microphone.
    EXPECT_EQ(presenter_.boxes.size(), 2u);
}

TEST_F(MicSettingsTest, AMuteFromElsewhereAndAnOpenGateShowOnEveryPage) {
    auto form = Open();
    // The LEDs must start dark, or the wait below would succeed without the mute having arrived.
    for (LedRectangle* led : Leds(*form, 2)) EXPECT_FALSE(led->Active());

    // A second client mutes microphone 3.
    check(Mic(3).put_Mute(TGL_ON));
    check(Mic(3).FireDataChanged(PRP_MUTE));
    // The unit reports microphone 5's gate open.
    unitLink_.link->ReportGates(1u << 4);
    // Tells whether a row is lit on all four pages. The gate mask counts from bit 0, so bit 4 is
    // microphone 5 and shows on row 4, while the mute of microphone 3 shows on row 2.
    const auto allActive = [&](int row) {
        for (LedRectangle* led : Leds(*form, row))
            if (!led->Active()) return false;
        return true;
    };
    EXPECT_TRUE(Until([&] { return allActive(2) && allActive(4); }))
        << "the mute and the gate never reached the form";
    RunPendingEvents();
    for (LedRectangle* led : Leds(*form, 2)) {
        EXPECT_TRUE(led->Active());
        // Red marks a mute and green an open gate, so being active is not enough to tell them
        // apart.
        EXPECT_EQ(led->ActiveColor(), QColor(255, 0, 0));
    }
    for (LedRectangle* led : Leds(*form, 4)) {
        EXPECT_TRUE(led->Active());
        // QColor reads the integer as red, green and blue and ignores the alpha byte, so this is
        // opaque green.
        EXPECT_EQ(led->ActiveColor(), QColor(0x00FF00));
    }
    // A row that is neither muted nor open stays dark, so neither event spilled over to other
    // microphones.
    for (LedRectangle* led : Leds(*form, 0)) EXPECT_FALSE(led->Active());
    EXPECT_TRUE(form->Level(2)->MuteButton()->Down());
    form->accept();
}

TEST_F(MicSettingsTest, EchoReferencesAndTheirNamesInTheSystemSettings) {
    // An output without a name must fall back to its number, while a named one shows its name.
    // Both are set before the form fills its lists.
    check(Output(5).put_Name(u""));
    check(Output(2).put_Name(u"Hall"));
    RunPendingEvents();
    auto form = Open();
    QComboBox* reference1 = form->GlobalProcessing()->Reference(1);
    QComboBox* reference2 = form->GlobalProcessing()->Reference(2);
    // Outputs come first and virtual references follow. Index 3 is output 4, and index 9 is
    // virtual reference 2, so indexes 0 to 7 are outputs.
    ASSERT_EQ(reference1->count(), 10);
    EXPECT_EQ(reference1->itemText(4), "Output 5");
    EXPECT_EQ(reference1->itemText(1), "Hall");
    EXPECT_EQ(form->GlobalProcessing()->Tracking(1)->itemText(0), "None");
    // This list starts with "None", so its entries sit one place later than in the references:
    // output 5 is item 5 here and item 4 there.
    EXPECT_EQ(form->GlobalProcessing()->Tracking(1)->itemText(5), "Output 5");

    reference1->setCurrentIndex(9);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test emits it to
    // stand in for the user.
    Q_EMIT reference1->activated(9);
    reference2->setCurrentIndex(3);
    Q_EMIT reference2->activated(3);
    RunPendingEvents();
    std::int16_t channel = 0;
    EGroup group = GRP_UNKNOWN;
    check(unit_.get_AECRefChannel(&channel));
    check(unit_.get_AECRefGroup(&group));
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(group, GRP_VIRTUAL_REF);
    check(unit_.get_AECRefChannel2(&channel));
    check(unit_.get_AECRefGroup2(&group));
    EXPECT_EQ(channel, 4);
    EXPECT_EQ(group, GRP_OUTPUT);
    // The unit's answer refreshes the boxes. The chosen entries must survive that, which needs
    // group and channel to map back to the same index.
    EXPECT_EQ(reference1->currentIndex(), 9);
    EXPECT_EQ(reference2->currentIndex(), 3);
    form->accept();
}

TEST_F(MicSettingsTest, ShowOpensOnThePageLastChosenAndANilUnitOpensNothing) {
    QString opened;
    // The callback has to be in place before the dialog is shown, because it is what reads the
    // page and then closes the form.
    testing_support::WhenShown<TfrmMicSettings>([&](TfrmMicSettings& form) {
        opened =
            form.findChild<QStackedWidget*>("pgcTANDUMicSettings")->currentWidget()->objectName();
        // Button 3 selects the AEC meter page. The choice has to outlive this form, since the next
        // call shows another one that must start there.
        form.PageButtons()->Button(3)->click();
        form.accept();
    });
    ShowMicSettings(unit_, 1, presenter_, recording_.launcher);
    EXPECT_EQ(opened, "tshtLevel");
    testing_support::WhenShown<TfrmMicSettings>([&](TfrmMicSettings& form) {
        opened =
            form.findChild<QStackedWidget*>("pgcTANDUMicSettings")->currentWidget()->objectName();
        form.accept();
    });
    ShowMicSettings(unit_, 1, presenter_, recording_.launcher);
    EXPECT_EQ(opened, "tshtAECMeter");

    // No callback waits for a form here. The empty unit is reported in a box, so callers need not
    // catch an exception.
    ShowMicSettings(ITANDUUnitObjProxy(), 1, presenter_, recording_.launcher);
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Unit interface is nil");
}

class Q47MicSettingsTest : public MicSettingsTest {
  protected:
    Q47MicSettingsTest() : MicSettingsTest(true) {}
};

TEST_F(Q47MicSettingsTest, OpensOnAQ47AndClosingSwitchesItsPreGainLevelMetersOff) {
    // The tick goes to MT_PREGAIN, the type the level rows use on a Q47. Closing has to go by the
    // row's own meter type, or this meter would stay on.
    shell::MeterEnableList::instance().AddMeterEnable(GRP_MIC, 4, MT_PREGAIN, true);
    auto form = Open();
    EXPECT_EQ(form->Level(3)->MeterType(), MT_PREGAIN);
    EXPECT_EQ(MeterOf(Mic(4), MT_PREGAIN), TGL_ON);
    // Outputs the unit lacks keep their places in the references, by number.
    ASSERT_EQ(form->GlobalProcessing()->Reference(1)->count(), 10);
    EXPECT_EQ(form->GlobalProcessing()->Reference(1)->itemText(3), "Output 4");
    form->accept();
    RunPendingEvents();
    EXPECT_EQ(MeterOf(Mic(4), MT_PREGAIN), TGL_OFF);
    EXPECT_TRUE(presenter_.boxes.empty());
}

// Pods and boxes are reported through a Q47, so the fixture is built on one.
class PodMicSettingsTest : public MicSettingsTest {
  protected:
    PodMicSettingsTest() : MicSettingsTest(true) {}

    // Like Open, this tells the form what it covers before it gets the unit. Pods count from 1,
    // and pod 1 gives the labels with A, pod 2 those with B.
    std::unique_ptr<TfrmTANDUMicSettings> OpenPod(int pod) {
        auto form = std::make_unique<TfrmTANDUMicSettings>(presenter_, recording_.launcher);
        form->SetPod(pod);
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
};

TEST_F(PodMicSettingsTest, APodGetsNarrowRowsBesideItsPictureAndABoxFullRows) {
    // Position 1 gets a pod, position 2 a box and position 3 nothing, so one unit serves both
    // layouts.
    InProcessServer::ReportQ47Pods(unitLink_, POD_TYPE_POD, POD_TYPE_BOB, POD_TYPE_NONE);
    RunPendingEvents();
    auto pod = OpenPod(1);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        for (MicFrame* frame : std::initializer_list<MicFrame*>{
                 pod->Level(row), pod->Processing(row), pod->Gating(row)}) {
            // The rows of a pod start at 116, beside the picture. A box has no picture, and its
            // rows start at 0.
            EXPECT_EQ(frame->x(), 116);
            EXPECT_EQ(frame->Label(), QStringLiteral("Mic A%1").arg(row + 1));
            EXPECT_EQ(frame->MicLabel()->text(), QStringLiteral("Mic %1").arg(row + 1));
            // isHidden is used because two of these frames are on pages that are not current,
            // where isVisible would be false even for a label that had not been hidden.
            EXPECT_FALSE(frame->MicLabel()->isHidden());
        }
        EXPECT_FALSE(Find<QWidget>(*pod->Level(row), "pnlCoarseGain")->isVisible());
        EXPECT_FALSE(Find<QWidget>(*pod->Level(row), "btnPhantomPower")->isVisible());
    }
    EXPECT_TRUE(Find<QLabel>(*pod, "ImgTuvorLevel")->isVisible());
    // Rows here are one pixel further apart than in the eight-row form, where the distance is
    // exactly kHeight.
    EXPECT_EQ(pod->Level(1)->y(), MicFrame::kHeight + 1);
    // Escape closes the pod's dialog.
    QTest::keyClick(pod.get(), Qt::Key_Escape);
    EXPECT_FALSE(pod->isVisible());

    auto box = OpenPod(2);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(box->Level(row)->x(), 0);
        EXPECT_EQ(box->Level(row)->Label(), QStringLiteral("Mic B%1").arg(row + 1));
        EXPECT_TRUE(box->Level(row)->MicLabel()->isHidden());
        // The same widgets do appear for a box, so their absence on the pod comes from its type
        // and not from an unshown page.
        EXPECT_TRUE(Find<QWidget>(*box->Level(row), "pnlCoarseGain")->isVisible());
    }
    EXPECT_FALSE(Find<QLabel>(*box, "ImgTuvorLevel")->isVisible());
    box->accept();
}

TEST_F(PodMicSettingsTest, APodsPreGainMetersFollowTheListAndGoOffAtClose) {
    InProcessServer::ReportQ47Pods(unitLink_, POD_TYPE_POD, POD_TYPE_NONE, POD_TYPE_NONE);
    shell::MeterEnableList::instance().AddMeterEnable(GRP_MIC, 2, MT_PREGAIN, true);
    RunPendingEvents();
    auto pod = OpenPod(1);
    EXPECT_EQ(MeterOf(Mic(2), MT_PREGAIN), TGL_ON);
    // Microphone 1 has no tick, so opening must follow the list and not simply switch on the
    // meters of its rows.
    EXPECT_EQ(MeterOf(Mic(1), MT_PREGAIN), TGL_OFF);
    // Closed by reject here, where the other meter tests use accept: both ways out have to switch
    // the meters off.
    pod->reject();
    RunPendingEvents();
    EXPECT_EQ(MeterOf(Mic(2), MT_PREGAIN), TGL_OFF);
}

}  // namespace
}  // namespace dialogs::channeltest
