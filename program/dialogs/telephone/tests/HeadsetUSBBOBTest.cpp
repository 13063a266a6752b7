/*
 * Drives the TfrmHeadsetUSBBOB dialog against the fixture's unit and compares what the widgets
 * show, what the unit and channel proxies read back and which packets the link recorded. Tests of
 * the controls start with Open, then work a widget or play another client by calling a put_ method
 * and FireDataChanged. Answers arrive as events, so a test polls with Until or drains them with
 * RunPendingEvents before it compares. The tests of page, place and missing unit go through
 * ShowHeadsetUSBBOB instead, with a callback set up beforehand that reads the form and closes it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>

#include "program/client/TTANDUUnit.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/tests/HeadsetUsbTestSupport.h"
#include "program/dialogs/telephone/TfrmHeadsetUSBBOB.h"

namespace dialogs {
namespace {

using namespace testing;
using controls::ImageToggleButton;

class HeadsetUSBBOBTest : public HeadsetDialogFixture<TfrmHeadsetUSBBOB> {
  protected:
    // The dialog bound to the Q45 and shown, with what its opening sent forgotten.
    void Open() {
        form_ = std::make_unique<TfrmHeadsetUSBBOB>(presenter_);
        // A failed ASSERT here leaves only Open, not the test that called it, so the caller's
        // later checks still run and may fail as well.
        ASSERT_TRUE(form_->SetUnit(unit_));
        form_->show();
        // The events must run before the record is cleared; a packet that opening sends late would
        // otherwise count as the test's own.
        RunPendingEvents();
        unitLink_.link->ClearSent();
    }
    QComboBox* List(const QString& name) const { return Find<QComboBox>(name); }
    controls::TbsSpinEdit* Spin(const QString& name) const {
        return Find<controls::TbsSpinEdit>(name);
    }
};

TEST_F(HeadsetUSBBOBTest, ListsAndCaptionsAreTheBoxsOwn) {
    Open();
    EXPECT_EQ(form_->windowTitle(), "Duvuz Settings");
    QStringList sets;
    for (int i = 0; i < List("cmbTelephoneSet")->count(); ++i)
        sets << List("cmbTelephoneSet")->itemText(i);
    // The order counts as much as the texts, because other tests use the HEADSET_INDEX_ values
    // directly as rows of this list.
    EXPECT_EQ(sets, (QStringList{"Custom", "Avaya 2400 Series", "Avaya 4600 Series",
                                 "Avaya 9600 Series", "Cisco 7900 Series", "Nortel 1100 Series",
                                 "Nortel 2000 Series", "NEC DT300", "NEC DT700"}));
    QStringList pinouts;
    for (int i = 0; i < List("cmbRJ11Out")->count(); ++i)
        pinouts << List("cmbRJ11Out")->itemText(i);
    // The row number is later compared with the EHeadsetPinout value read from the unit, so these
    // rows have to keep their order too.
    EXPECT_EQ(pinouts,
              (QStringList{"V, Spkr, Gnd, Mic", "Spkr+, Mic, Gnd, Spkr-", "Mic, Spkr, Spkr, Mic"}));
    EXPECT_EQ(Button("btnStandardUSBMode")->text(), "Standard USB Mode");
    EXPECT_EQ(Button("btnOfficeComm")->text(), "Office Communicator/Lync Mode");
    EXPECT_EQ(Find<QLineEdit>("edtUSBTxName")->text(), NameOf(UsbOut()));
    EXPECT_EQ(Find<QLineEdit>("edtHeadSetRxName")->text(), NameOf(HeadsetIn()));
}

TEST_F(HeadsetUSBBOBTest, ANameTypedWithPunctuationIsSentCleanWhenTheEditIsLeft) {
    Open();
    HeardChanges heard(UsbOut());
    QLineEdit* edit = Find<QLineEdit>("edtUSBTxName");
    edit->clear();
    // The filter drops "#", "," and "!" while typing and keeps letters, digits and spaces, so
    // "Desk #1, left!" becomes "Desk 1 left".
    QTest::keyClicks(edit, "Desk #1, left!");
    EXPECT_EQ(edit->text(), "Desk 1 left");
    // Draining the events gives a name sent too early the time to arrive, so that the next check
    // would catch it.
    RunPendingEvents();
    EXPECT_NE(NameOf(UsbOut()), "Desk 1 left") << "nothing goes before the edit is left";

    LeaveField(edit);
    EXPECT_TRUE(Until([&] { return !heard.ordinals.empty(); })) << "no change heard";
    RunPendingEvents();
    EXPECT_EQ(NameOf(UsbOut()), "Desk 1 left");
    // Exactly one ordinal: the name goes out once for the whole edit, not once for each key, and
    // nothing else on the channel changes with it.
    EXPECT_EQ(heard.ordinals, (std::vector<EPropertyOrd>{PRP_NAME}));
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(HeadsetUSBBOBTest, ARefusedNameIsShownWithTheServersTextAndTheUnitsNameComesBack) {
    Open();
    const QString before = NameOf(HeadsetOut());
    QLineEdit* edit = Find<QLineEdit>("edtHeadSetTxName");
    edit->setText("Desk_1");  // pasted: the key filter never saw it
    // The underscore passes into the edit because setText bypasses key events; the refusal comes
    // when the edit is left.
    LeaveField(edit);
    // An ASSERT, because the next lines read boxes[0] and must not run on an empty list.
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Invalid character(s).");
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_EQ(edit->text(), before) << "the edit shows what the unit holds";
    // A second look after the events have run shows that the refused name did not reach the unit
    // late.
    RunPendingEvents();
    EXPECT_EQ(NameOf(HeadsetOut()), before);
}

TEST_F(HeadsetUSBBOBTest, VolumeUpSendsAStepOfTwoEachTimeAndShowsTheGainReadBack) {
    Open();
    ImageToggleButton* up = Button("btnUsbRxVolumeUp");
    ASSERT_TRUE(up->isEnabled());
    const float before = GainOf(UsbIn());
    // Listening starts before the first click, so that no gain change is missed and the counts of
    // 1 and 2 below hold.
    HeardChanges heard(UsbIn());
    const auto gains = [&] {
        return std::count(heard.ordinals.begin(), heard.ordinals.end(), PRP_GAIN);
    };
    up->click();
    // The second click waits until the first one's change is heard, so each click is matched with
    // a change of its own.
    EXPECT_TRUE(Until([&] { return gains() >= 1; }));
    up->click();
    EXPECT_TRUE(Until([&] { return gains() >= 2; })) << gains();
    // The unit's answers to the steps bring the new gain.
    EXPECT_TRUE(Until([&] {
        EXPECT_TRUE(unitLink_.link->Settle());
        // This asks only that the gain moved; the size of the step is checked on the packets
        // below.
        return GainOf(UsbIn()) != before;
    })) << "the gain never moved";
    const float after = GainOf(UsbIn());
    auto* display = Find<controls::ValueDisplay>("dspUsbRxGain");
    EXPECT_TRUE(Until([&] { return display->Value() == after; }))
        << "the display shows what the unit holds, not the step: " << display->Value();
    // Taken before the transmit button is clicked, so that button's packet is not in the count of
    // two.
    const auto sent = unitLink_.link->Sent();
    ASSERT_EQ(sent.size(), 2u) << "one step per click";
    // The value is signed and in hundredths of a dB. Both packets carry the same 200, which shows
    // that a click sends a relative step and not the new gain, as that would differ from one click
    // to the next.
    for (const auto& packet : sent)
        EXPECT_EQ(static_cast<std::int16_t>(packet->GetValue()), 200) << "a step of 2.0 dB";

    // The transmit side repeats the check downwards on the other USB channel; its display must
    // also end on the gain read back.
    const float transmit = GainOf(UsbOut());
    Button("btnUsbTxVolumeDown")->click();
    EXPECT_TRUE(Until([&] {
        EXPECT_TRUE(unitLink_.link->Settle());
        return GainOf(UsbOut()) != transmit;
    }));
    auto* transmitDisplay = Find<controls::ValueDisplay>("dspUsbTxGain");
    EXPECT_TRUE(Until([&] { return transmitDisplay->Value() == GainOf(UsbOut()); }))
        << transmitDisplay->Value();
}

TEST_F(HeadsetUSBBOBTest, SlidersShowNoRangeBandAndTheArrowKeysMoveTheGain) {
    Open();
    // The lambda reads the gain from the channel anew at each call, so the helper compares against
    // the channel and not against the slider.
    ExpectNoRangeBandAndArrowKeysStepTheGain("sldHeadsetTxGain", [this] {
        float value = 0;
        check(HeadsetOut().get_Gain(&value));
        return value;
    });
}

TEST_F(HeadsetUSBBOBTest, WithAlcPressedTheHeadsetReceiveGainCannotBeMoved) {
    // Level control is switched off and settled before the dialog opens, so the ALC button loads
    // as up and the click below turns it on.
    check(HeadsetIn().put_LevelControl(TGL_OFF));
    ASSERT_TRUE(unitLink_.link->Settle());
    Open();
    auto* slider = Find<controls::TbsMinMaxSlider>("sldHeadsetRxGain");
    ImageToggleButton* alc = Button("btnALC");
    ASSERT_FALSE(alc->Down());
    EXPECT_TRUE(slider->isEnabled());

    alc->click();
    RunPendingEvents();
    // Starts at the opposite of the expected value, so a read that left it untouched would fail
    // the check.
    EOnOffToggle level = TGL_OFF;
    check(HeadsetIn().get_LevelControl(&level));
    EXPECT_EQ(level, TGL_ON);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(Find<controls::ValueDisplay>("dspHeadsetRxGain")->isEnabled());

    // Switched off by another client: the gain can be moved again.
    check(HeadsetIn().put_LevelControl(TGL_OFF));
    // The put changes the value; this announces it under the property's own ordinal, which is what
    // the dialog is expected to follow.
    check(HeadsetIn().FireDataChanged(PRP_TELCOLVLCTRL));
    EXPECT_TRUE(Until([&] { return !alc->Down() && slider->isEnabled(); }))
        << "the change never reached the dialog";
    // Still off after the dialog has followed: releasing the button did not write the earlier
    // state back.
    check(HeadsetIn().get_LevelControl(&level));
    EXPECT_EQ(level, TGL_OFF);
}

TEST_F(HeadsetUSBBOBTest, CiscoDisablesTheHeadsetSettingsAndShowsTheUnitsValuesCustomEnables) {
    Open();
    QComboBox* sets = List("cmbTelephoneSet");
    sets->setCurrentIndex(HEADSET_INDEX_CISCO_7900);
    // In Qt setCurrentIndex does not emit activated, which stands for a choice by the user, so the
    // test emits it to make the dialog act on the new row.
    Q_EMIT sets->activated(HEADSET_INDEX_CISCO_7900);
    EXPECT_TRUE(
        Until([&] { return Short(&ITANDUUnitObjProxy::get_TELSET) == HEADSET_INDEX_CISCO_7900; }));
    // With a ready-made set the unit dictates pin-out and gains, so their controls are locked
    // while they go on showing its values.
    EXPECT_FALSE(List("cmbRJ11Out")->isEnabled());
    EXPECT_FALSE(Spin("edtSpeakerGain")->isEnabled());
    EXPECT_FALSE(Spin("edtMicGain")->isEnabled());
    EHeadsetPinout pinout = PINOUT_3V_S_G_M;
    check(unit_.get_HeadsetPinout(&pinout));
    // The unit's settings for the set arrive as events.
    EXPECT_TRUE(Until([&] {
        return List("cmbRJ11Out")->currentIndex() == pinout &&
               Spin("edtSpeakerGain")->Value() == Short(&ITANDUUnitObjProxy::get_HeadsetGainSpk) &&
               Spin("edtMicGain")->Value() == Short(&ITANDUUnitObjProxy::get_HeadsetGainMic);
    })) << "the unit's settings never reached the dialog";

    sets->setCurrentIndex(HEADSET_INDEX_CUSTOM);
    Q_EMIT sets->activated(HEADSET_INDEX_CUSTOM);
    RunPendingEvents();
    EXPECT_TRUE(List("cmbRJ11Out")->isEnabled());
    EXPECT_TRUE(Spin("edtSpeakerGain")->isEnabled());
    EXPECT_TRUE(Spin("edtMicGain")->isEnabled());
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(HeadsetUSBBOBTest, LoadingANonCustomPresetSendsNothing) {
    Open();
    // What every client hears of the unit and of a channel while the dialog loads.
    HeardUnitChanges unitHeard(unit_);
    std::vector<EPropertyOrd>& unitOrdinals = unitHeard.ordinals;
    HeardChanges channelHeard(HeadsetOut());

    // Another client picks a telephone set; the unit answers with its headset settings.
    check(unit_.put_TELSET(HEADSET_INDEX_NORTEL_1100));
    check(unit_.FireDataChanged(PRP_TELSET));
    // The other client's own packet has to be through before the record is cleared; whatever is
    // recorded after that comes from the dialog.
    ASSERT_TRUE(unitLink_.link->Settle());
    unitLink_.link->ClearSent();
    EXPECT_TRUE(Until([&] {
        return List("cmbTelephoneSet")->currentIndex() == HEADSET_INDEX_NORTEL_1100 &&
               Spin("edtSpeakerGain")->Value() == Short(&ITANDUUnitObjProxy::get_HeadsetGainSpk) &&
               Spin("edtMicGain")->Value() == Short(&ITANDUUnitObjProxy::get_HeadsetGainMic);
    })) << "the set never reached the dialog";
    // Loading may set off a delayed write, so the events run once more before the record is
    // expected to be empty.
    RunPendingEvents();
    EXPECT_FALSE(Spin("edtSpeakerGain")->isEnabled());
    EXPECT_EQ(Spin("edtSpeakerGain")->Value(), Short(&ITANDUUnitObjProxy::get_HeadsetGainSpk));
    EXPECT_EQ(Spin("edtMicGain")->Value(), Short(&ITANDUUnitObjProxy::get_HeadsetGainMic));
    EXPECT_TRUE(unitLink_.link->Sent().empty())
        << "the gains and pin-out the dialog loads go nowhere";

    // A whole refresh of the unit and of a channel sends nothing either.
    check(unit_.put_HeadsetConf(HEADSET_INDEX_AVAYA_9600));
    // A gain of -10 gives the slider a recognisable position, which tells the wait below that the
    // refresh was really loaded.
    check(HeadsetOut().put_Gain(-10));
    ASSERT_TRUE(unitLink_.link->Settle());
    unitLink_.link->ClearSent();
    // Both lists are emptied after the puts have settled, so that they hold only what the two
    // PRP_ALL announcements cause.
    unitOrdinals.clear();
    channelHeard.ordinals.clear();
    check(unit_.FireDataChanged(PRP_ALL));
    check(HeadsetOut().FireDataChanged(PRP_ALL));
    auto* slider = Find<controls::TbsMinMaxSlider>("sldHeadsetTxGain");
    // All three signs are needed: an empty record proves nothing until the slider has loaded and
    // both announcements have been heard.
    EXPECT_TRUE(Until([&] {
        return slider->Position() == -10 && !channelHeard.ordinals.empty() &&
               std::count(unitOrdinals.begin(), unitOrdinals.end(), PRP_ALL) > 0;
    })) << slider->Position();
    RunPendingEvents();
    EXPECT_TRUE(unitLink_.link->Sent().empty());
    for (const EPropertyOrd written : {PRP_TELSET, PRP_HEADSETCONF, PRP_TCCTRLMODE})
        EXPECT_EQ(std::count(unitOrdinals.begin(), unitOrdinals.end(), written), 0)
            << "nothing the dialog loaded was written back: " << written;
    // The whole list is compared, so a gain or any other property written back to the channel
    // would show as an extra entry.
    EXPECT_EQ(channelHeard.ordinals, (std::vector<EPropertyOrd>{PRP_ALL}));
}

TEST_F(HeadsetUSBBOBTest, UsbModeFollowsTheUnitAndTheButtons) {
    Open();
    ImageToggleButton* standard = Button("btnStandardUSBMode");
    ImageToggleButton* office = Button("btnOfficeComm");
    office->click();
    RunPendingEvents();
    // Starts at the other mode, so the check passes only if the read delivers TCCTRLMODE_USB.
    ETCCtrlMode mode = TCCTRLMODE_TELCO;
    check(unit_.get_TCCtrlMode(&mode));
    EXPECT_EQ(mode, TCCTRLMODE_USB);
    EXPECT_TRUE(office->Down());
    EXPECT_FALSE(standard->Down());

    // Changed by another client: PRP_TCCTRLMODE alone brings the buttons round.
    check(unit_.put_TCCtrlMode(TCCTRLMODE_TELCO));
    check(unit_.FireDataChanged(PRP_TCCTRLMODE));
    // Only the standard button is waited for; the office button must already be up by then, as the
    // two exclude each other.
    EXPECT_TRUE(Until([&] { return standard->Down(); }));
    EXPECT_FALSE(office->Down());
}

TEST_F(HeadsetUSBBOBTest, MetersFollowTheirBoxesAndGoOffAtCloseWithTheListKept) {
    // The list is filled before the dialog opens, because the boxes and the meters take their
    // first state from it.
    shell::MeterEnableList::instance().SetMeterEnable(GRP_HEADSET_IN, 1, MT_POSTGAIN, true);
    Open();
    EXPECT_TRUE(Find<QCheckBox>("ckbHeadsetRxMeterEnable")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("ckbUsbTxMeterEnable")->isChecked());
    EXPECT_EQ(MeterOf(HeadsetIn()), TGL_ON);
    EXPECT_EQ(MeterOf(UsbOut()), TGL_OFF);

    // One click has two effects, checked in turn: the meter runs at the unit and the choice is
    // entered in the list.
    Find<QCheckBox>("ckbUsbTxMeterEnable")->click();
    RunPendingEvents();
    EXPECT_EQ(MeterOf(UsbOut()), TGL_ON);
    EXPECT_TRUE(shell::MeterEnableList::instance().GetMeterEnable(GRP_USB_OUT, 1, MT_POSTGAIN));

    form_->accept();
    RunPendingEvents();
    // The channels are wrapped in the common channel proxy so that one loop can take all four.
    for (const ITANDUChannelProxy& channel :
         {ITANDUChannelProxy(UsbOut().dispatchPtr()), ITANDUChannelProxy(UsbIn().dispatchPtr()),
          ITANDUChannelProxy(HeadsetOut().dispatchPtr()),
          ITANDUChannelProxy(HeadsetIn().dispatchPtr())})
        EXPECT_EQ(MeterOf(channel), TGL_OFF);
    // Closing stops the meters but leaves the choices, so a later opening finds the same boxes to
    // check.
    EXPECT_TRUE(shell::MeterEnableList::instance().GetMeterEnable(GRP_USB_OUT, 1, MT_POSTGAIN));
    EXPECT_TRUE(shell::MeterEnableList::instance().GetMeterEnable(GRP_HEADSET_IN, 1, MT_POSTGAIN));
}

TEST_F(HeadsetUSBBOBTest, ThePageActiveAtCloseReopens) {
    QString firstPage;
    // The callback is registered first, because the form is shown and closed within the call that
    // follows.
    WhenShown<TfrmHeadsetUSBBOB>([&](TfrmHeadsetUSBBOB& form) {
        firstPage = form.Pages()->currentWidget()->objectName();
        form.PageButtons()->Button(1)->click();
        form.accept();
    });
    ShowHeadsetUSBBOB(unit_, presenter_);
    EXPECT_EQ(firstPage, "tshtLevel");

    QString reopened;
    int buttonDown = -1;
    WhenShown<TfrmHeadsetUSBBOB>([&](TfrmHeadsetUSBBOB& form) {
        reopened = form.Pages()->currentWidget()->objectName();
        buttonDown = form.PageButtons()->ItemIndex();
        form.reject();
    });
    ShowHeadsetUSBBOB(unit_, presenter_);
    EXPECT_EQ(reopened, "tshtConfiguration");
    // The page and the pressed button are restored together; one without the other would leave the
    // button pointing at the wrong page.
    EXPECT_EQ(buttonDown, 1);
    EXPECT_EQ(shell::ReadTempSetting("TfrmHeadsetUSBBOB", "ActivePageButton"), "1");
}

// Over a main window of its usual size at the top of a laptop's screen, with or
// without a place kept from earlier in the run, the box opens with its frame (title
// strip and close box) on the screen.
TEST_F(HeadsetUSBBOBTest, OpensWithItsFrameOnTheScreenOverAMainWindowOfItsUsualSize) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow main;
    // The window is smaller than the 846 by 616 written below. A box of that size centred over it
    // would start 23 pixels left of and 28 above the screen's usable corner, since (800 - 846) / 2
    // is -23 and (560 - 616) / 2 is -28.
    main.setGeometry(screen.left(), screen.top(), 800, 560);
    main.show();
    RunPendingEvents();
    struct Case {
        const char* name;
        QPoint stored;  // none: x of 9999
    };
    // In the last case the right edge would lie at 900 + 846 = 1746 and the bottom at 500 + 616 =
    // 1116, beyond a smaller screen.
    for (const Case c : {Case{"no place kept", {9999, 9999}}, Case{"a good place kept", {40, 30}},
                         Case{"kept on a larger screen", {900, 500}}}) {
        SCOPED_TRACE(c.name);
        // Cleared in each round, so a place left by the round before cannot decide this one.
        shell::DeleteTempSettings();
        if (c.stored.x() != 9999) {
            // The place is kept under the name without the leading T, while ActivePageButton is
            // kept under the class name with it.
            shell::WriteTempSetting("frmHeadsetUSBBOB", "WindowState", "0");
            shell::WriteTempSetting("frmHeadsetUSBBOB", "Left", QString::number(c.stored.x()));
            shell::WriteTempSetting("frmHeadsetUSBBOB", "Top", QString::number(c.stored.y()));
            shell::WriteTempSetting("frmHeadsetUSBBOB", "Width", "846");
            shell::WriteTempSetting("frmHeadsetUSBBOB", "Height", "616");
        }
        QRect frame;
        WhenShown<TfrmHeadsetUSBBOB>([&](TfrmHeadsetUSBBOB& form) {
            // frameGeometry includes the title strip and borders, which geometry leaves out.
            frame = form.frameGeometry();
            form.reject();
        });
        ShowHeadsetUSBBOB(unit_, presenter_, &main);
        // A default QRect is empty, so this also fails when the form was never shown and the
        // callback never ran.
        ASSERT_FALSE(frame.isEmpty());
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
            << " on " << screen.width() << "x" << screen.height();
    }
}

TEST_F(HeadsetUSBBOBTest, NoUnitShowsTheErrorAndOpensNothing) {
    // An empty proxy stands for the missing unit; the error goes through the presenter, where the
    // test can read it.
    EXPECT_FALSE(OpensADialog([&] { ShowHeadsetUSBBOB(ITANDUUnitObjProxy(), presenter_); }));
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Unit interface is nil");
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
}

}  // namespace
}  // namespace dialogs
