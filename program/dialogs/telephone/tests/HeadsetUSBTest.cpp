/*
 * Tests the TfrmHeadsetUSB dialog, whose headset controls work on the TelcoRx and TelcoTx channels
 * and whose USB controls work on UsbIn and UsbOut. The fixture runs on a Q45 unless its flag asks
 * for a Q47, which the jack mode test needs. Open binds, sizes and shows the form and then clears
 * the packet record; ShowPage moves between the levels on page 0 and the configuration on page 1.
 * Two tests delay or avoid Open, one to see the packets that opening sends and one to record what
 * is heard without a dialog.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <map>

#include "program/client/TTANDUUnit.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/dialogs/shared/tests/HeadsetUsbTestSupport.h"
#include "program/dialogs/telephone/TfrmHeadsetUSB.h"

namespace dialogs {
namespace {

using namespace testing;
using controls::ImageToggleButton;

// Taken from the palette at run time, so the expected colour follows the style in use instead of
// being a fixed value.
inline QColor GreyText() {
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

class HeadsetUSBTest : public HeadsetDialogFixture<TfrmHeadsetUSB> {
  protected:
    // The default argument lets the test framework construct the fixture without arguments, while
    // the derived fixture can still pass true.
    explicit HeadsetUSBTest(bool q47 = false) : HeadsetDialogFixture(q47) {}
    void Open() {
        form_ = std::make_unique<TfrmHeadsetUSB>(presenter_);
        ASSERT_TRUE(form_->SetUnit(unit_));
        // A set size keeps the slider's width, and so the point at which its track is sampled,
        // independent of the form's own default.
        form_->resize(800, 600);
        form_->show();
        RunPendingEvents();
        unitLink_.link->ClearSent();
    }
    // Goes through the page button, as a user would, and runs the events so that the page is laid
    // out before a test grabs its pixels.
    void ShowPage(int index) {
        form_->PageButtons()->Button(index)->click();
        QCoreApplication::processEvents();
    }
    // The colour of the receive slider's track, as the user sees it.
    QColor ReceiveTrack() const {
        auto* slider = Find<controls::TbsMinMaxSlider>("sldHeadsetRxLevel");
        // The track's rectangle comes from the slider's own layout, so the sample follows its
        // size: with a left edge of 10 and a width of 160 the colour is read at x = 30, halfway
        // down the track.
        const controls::SliderRect& track = slider->Layout().track();
        // An eighth along, clear of the pointer, which stands near the middle.
        return slider->grab().toImage().pixelColor(track.left + track.width() / 8,
                                                   (track.top + track.bottom) / 2);
    }
    // Acts as another client: sets the mode, announces it and lets the events run. Called before
    // Open it sets the state the dialog loads; called after, it is a change the dialog must
    // follow.
    void SetTelcoMode(ETelcoMode mode) {
        check(unit_.put_TelcoMode(mode));
        check(unit_.FireDataChanged(PRP_TELCOMODE));
        RunPendingEvents();
    }
};

// The telephone mode is the Q47's: the Q45 keeps none.
class HeadsetUSBQ47Test : public HeadsetUSBTest {
  protected:
    HeadsetUSBQ47Test() : HeadsetUSBTest(true) {}
};

TEST_F(HeadsetUSBTest, CaptionsAndListsAreTheFormsOwn) {
    Open();
    EXPECT_EQ(form_->windowTitle(), "Headset USB Settings");
    // The captions are compared exactly, spacing included.
    EXPECT_EQ(Button("btnJackActive")->text(), "Set/Line Jack Active");
    EXPECT_EQ(Button("btnHeadsetUSBActive")->text(), "ORVANTA DUVUZ  Active");
    EXPECT_EQ(Button("btnTeleLineEchoCancel")->text(), "Telephone Line Echo Cancellaton");
    EXPECT_EQ(Find<QComboBox>("cmbTelephoneSet")->count(), 9);
    // Fixes the row that the Cisco test relies on when it uses HEADSET_INDEX_CISCO_7900 as an
    // index.
    EXPECT_EQ(Find<QComboBox>("cmbTelephoneSet")->itemText(4), "Cisco 7900 Series");
    EXPECT_EQ(Find<QComboBox>("cmbRJ11Out")->itemText(1), "Spkr+, Mic, Gnd, Spkr-");
    EXPECT_EQ(form_->Pages()->currentWidget()->objectName(), "tshtLevels");
}

TEST_F(HeadsetUSBTest, CiscoDisablesPinOutAndGainsAndShowsTheUnitsValuesCustomEnables) {
    SetTelcoMode(TELCO_MODE_HEADSET);
    Open();
    ShowPage(1);
    auto* sets = Find<QComboBox>("cmbTelephoneSet");
    sets->setCurrentIndex(HEADSET_INDEX_CISCO_7900);
    // The signal is emitted by hand because a change of index from code does not count as a user's
    // choice in Qt.
    Q_EMIT sets->activated(HEADSET_INDEX_CISCO_7900);
    RunPendingEvents();
    EXPECT_EQ(Short(&ITANDUUnitObjProxy::get_TELSET), HEADSET_INDEX_CISCO_7900);
    auto* pinouts = Find<QComboBox>("cmbRJ11Out");
    auto* speaker = Find<controls::TbsSpinEdit>("edtSpeakerGain");
    auto* mic = Find<controls::TbsSpinEdit>("edtMicGain");
    EXPECT_FALSE(pinouts->isEnabled());
    EXPECT_FALSE(speaker->isEnabled());
    EXPECT_FALSE(mic->isEnabled());
    // The pin-out doubles as the row of the list, so the value read is compared directly with
    // currentIndex.
    EHeadsetPinout pinout = PINOUT_3V_S_G_M;
    check(unit_.get_HeadsetPinout(&pinout));
    EXPECT_EQ(pinouts->currentIndex(), pinout);
    EXPECT_EQ(speaker->Value(), Short(&ITANDUUnitObjProxy::get_HeadsetGainSpk));
    EXPECT_EQ(mic->Value(), Short(&ITANDUUnitObjProxy::get_HeadsetGainMic));

    sets->setCurrentIndex(HEADSET_INDEX_CUSTOM);
    Q_EMIT sets->activated(HEADSET_INDEX_CUSTOM);
    RunPendingEvents();
    // Back on the custom set the user owns these values again, so all three controls must unlock.
    EXPECT_TRUE(pinouts->isEnabled());
    EXPECT_TRUE(speaker->isEnabled());
    EXPECT_TRUE(mic->isEnabled());
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(HeadsetUSBTest, AlcOnGreysTheReceiveVolumeAndOffEnablesItAtOnce) {
    // Settled before the dialog opens, so that the receive volume starts enabled and the first
    // click on ALC switches it on.
    check(TelcoRx().put_LevelControl(TGL_OFF));
    ASSERT_TRUE(unitLink_.link->Settle());
    Open();
    auto* slider = Find<controls::TbsMinMaxSlider>("sldHeadsetRxLevel");
    auto* display = Find<controls::ValueDisplay>("dspHeadsetRxLevel");
    EXPECT_TRUE(slider->isEnabled());
    // These two colours are the enabled state, a white track and a black display; both turn to the
    // palette's grey while ALC is on.
    EXPECT_EQ(ReceiveTrack(), QColor(Qt::white));
    EXPECT_EQ(display->BackGroundColor(), QColor(Qt::black));

    // The ALC button is on the configuration page and the slider on the levels page, so the test
    // changes page before each click and again before each look at the colours.
    ShowPage(1);
    Button("btnALC")->click();
    EOnOffToggle alc = TGL_OFF;
    check(TelcoRx().get_LevelControl(&alc));
    EXPECT_EQ(alc, TGL_ON);
    // No events run between the click and this check, so the dialog has to grey the slider itself
    // and not wait for the unit's answer.
    EXPECT_FALSE(slider->isEnabled()) << "at once, before any event";
    EXPECT_FALSE(Find<QLabel>("lblHeadsetRxVolume")->isEnabled());
    ShowPage(0);
    EXPECT_EQ(ReceiveTrack(), GreyText());
    EXPECT_EQ(display->BackGroundColor(), GreyText());

    ShowPage(1);
    Button("btnALC")->click();
    EXPECT_TRUE(slider->isEnabled());
    ShowPage(0);
    EXPECT_EQ(ReceiveTrack(), QColor(Qt::white));
    EXPECT_EQ(display->BackGroundColor(), QColor(Qt::black));
    // The answers to both clicks arrive now; a late one for the first click must not disable the
    // slider again.
    RunPendingEvents();
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(HeadsetUSBTest, SlidersShowNoRangeBandAndTheArrowKeysMoveTheGain) {
    Open();
    // The gain is read from the telephone transmit channel, the one this slider controls.
    ExpectNoRangeBandAndArrowKeysStepTheGain("sldHeadsetTxLevel", [this] {
        float value = 0;
        check(TelcoTx().get_Gain(&value));
        return value;
    });
}

TEST_F(HeadsetUSBTest, UsbVolumeButtonsFollowTheChannelsQuality) {
    Open();
    ImageToggleButton* up = Button("btnUsbRxVolumeUp");
    ImageToggleButton* down = Button("btnUsbRxVolumeDown");
    EXPECT_TRUE(up->isEnabled()) << "current data at load";
    // The channel's event block is found by its object name, so its signal can be emitted directly
    // without disturbing the link.
    auto* events = form_->findChild<client::TTANDUBlock*>("TANDUUsbIn");
    ASSERT_NE(events, nullptr);
    // Any quality other than current means the shown gain may be stale, so stepping from it is
    // blocked along with its label.
    Q_EMIT events->QualityChanged(QUALITY_PENDING_DOWN);
    EXPECT_FALSE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());
    EXPECT_FALSE(Find<QLabel>("lblUsbRxVolume")->isEnabled());
    EXPECT_TRUE(Button("btnUsbTxVolumeUp")->isEnabled()) << "each channel its own";
    Q_EMIT events->QualityChanged(QUALITY_CURRENT);
    EXPECT_TRUE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());

    const float before = GainOf(UsbIn());
    auto* display = Find<controls::ValueDisplay>("dspUsbRxLevel");
    // The display must first show the starting gain, or the comparison with before + 2 would begin
    // from a wrong base.
    ASSERT_TRUE(Until([&] { return display->Value() == before; })) << "the gain never arrived";
    up->click();
    // The packet carries 200 hundredths, which is 2.0 dB, so a gain of -10 would become -8 on both
    // the display and the channel.
    EXPECT_TRUE(Until([&] { return display->Value() == before + 2; })) << display->Value();
    RunPendingEvents();
    const auto sent = unitLink_.link->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<std::int16_t>(sent[0]->GetValue()), 200) << "a step of 2.0 dB";
    EXPECT_FLOAT_EQ(GainOf(UsbIn()), before + 2);
    EXPECT_DOUBLE_EQ(display->Value(), GainOf(UsbIn()));
}

TEST_F(HeadsetUSBQ47Test, JackModeHidesTheHeadsetPanelAndTheGroupsReadTelco) {
    // Set before opening, so the headset panel is visible at first and hiding it is a real change.
    SetTelcoMode(TELCO_MODE_HEADSET);
    Open();
    ShowPage(1);
    auto* panel = Find<QWidget>("pnlHeadset");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(Find<QGroupBox>("gbxHeadsetRx")->title(), " Headset Rx ");
    EXPECT_EQ(Find<QGroupBox>("gbxHeadsetTx")->title(), " Headset Tx ");
    EXPECT_TRUE(Button("btnHeadsetUSBActive")->Down());

    // The mode, the panel and the titles are checked straight after the click, without running
    // events: the dialog applies its own change at once.
    Button("btnJackActive")->click();
    ETelcoMode mode = TELCO_MODE_HEADSET;
    check(unit_.get_TelcoMode(&mode));
    EXPECT_EQ(mode, TELCO_MODE_DAA);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(Find<QGroupBox>("gbxHeadsetRx")->title(), " Telco Rx ");
    EXPECT_EQ(Find<QGroupBox>("gbxHeadsetTx")->title(), " Telco Tx ");
    // Only the headset part depends on the mode; the USB settings stay in view.
    EXPECT_TRUE(Find<QGroupBox>("gbxUsbConfiguration")->isVisible());

    // Another client switches back to the headset port.
    SetTelcoMode(TELCO_MODE_HEADSET);
    // The panel is waited for first, as the button and the title are brought round by the same
    // announcement.
    EXPECT_TRUE(Until([&] { return panel->isVisible(); }));
    EXPECT_TRUE(Button("btnHeadsetUSBActive")->Down());
    EXPECT_EQ(Find<QGroupBox>("gbxHeadsetRx")->title(), " Headset Rx ");
}

TEST_F(HeadsetUSBTest, UsbModeButtonsSetTheControlMode) {
    Open();
    ShowPage(1);
    const struct {
        const char* button;
        ETCCtrlMode mode;
    } cases[] = {{"btnOfficeComm", TCCTRLMODE_USB},
                 {"btnStandardUSBMode", TCCTRLMODE_TELCO},
                 {"btnOfficeComm", TCCTRLMODE_USB}};
    for (const auto& c : cases) {
        Button(c.button)->click();
        const auto mode = [&] {
            ETCCtrlMode value = TCCTRLMODE_TELCO;
            check(unit_.get_TCCtrlMode(&value));
            return value;
        };
        EXPECT_TRUE(Until([&] { return mode() == c.mode; })) << c.button;
        // The unit's announcement comes back after the click, and the button must still be down
        // once it has been handled.
        RunPendingEvents();
        EXPECT_TRUE(Button(c.button)->Down()) << c.button;
    }
}

TEST_F(HeadsetUSBTest, OpeningSwitchesFourPostGainMetersOnAndClosingOff) {
    // The meter switches that went to the unit, by group: on (1) or off (0).
    auto switched = [this] {
        std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
        for (const auto& packet : unitLink_.link->Sent()) {
            // The argument count is tested before the second argument is read, as other packets
            // may carry the same value with fewer arguments.
            if (packet->GetValue() == MT_POSTGAIN && packet->GetArgCount() > 1)
                groups[packet->GetGroup()].push_back(packet->GetArg(1));
        }
        return groups;
    };
    const std::vector<std::uint32_t> on{1};
    const std::vector<std::uint32_t> off{0};
    // Cleared before the form exists, and Open is not used, because Open would throw away the very
    // packets this test counts.
    unitLink_.link->ClearSent();
    form_ = std::make_unique<TfrmHeadsetUSB>(presenter_);
    ASSERT_TRUE(form_->SetUnit(unit_));
    RunPendingEvents();
    EXPECT_EQ(switched(),
              (std::map<std::uint32_t, std::vector<std::uint32_t>>{
                  {GRP_TELCOTX, on}, {GRP_TELCORX, on}, {GRP_USB_OUT, on}, {GRP_USB_IN, on}}));
    EXPECT_EQ(MeterOf(UsbIn()), TGL_ON);
    EXPECT_EQ(MeterOf(UsbOut()), TGL_ON);

    unitLink_.link->ClearSent();
    form_->accept();
    RunPendingEvents();
    // The simulated unit never confirms the transmit meter, so the server has no report
    // of it to end; the other three go off at the unit.
    auto closing = switched();
    closing.erase(GRP_TELCOTX);
    EXPECT_EQ(closing, (std::map<std::uint32_t, std::vector<std::uint32_t>>{
                           {GRP_TELCORX, off}, {GRP_USB_OUT, off}, {GRP_USB_IN, off}}));
    // With no packet to look for, the transmit meter is checked by the state that the server
    // reports.
    EOnOffToggle transmit = TGL_ON;
    check(TelcoTx().get_MeterStatus(MT_POSTGAIN, &transmit));
    EXPECT_EQ(transmit, TGL_OFF);
    EXPECT_EQ(MeterOf(UsbIn()), TGL_OFF);
    EXPECT_EQ(MeterOf(UsbOut()), TGL_OFF);
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(HeadsetUSBTest, WhatTheDialogLoadsGoesNowhere) {
    // What every client hears when another one changes a level and the telephone set:
    // first with no dialog, then with the dialog loading the changes, which adds nothing.
    HeardUnitChanges unitHeard(unit_);
    std::vector<EPropertyOrd>& unitOrdinals = unitHeard.ordinals;
    // Makes one set of changes and returns what was heard of it. The channel's listener lives for
    // one call, but the unit's outlives both, so its list is emptied at the start.
    auto heardFor = [&](float gain, int set) {
        HeardChanges receive(TelcoRx());
        unitOrdinals.clear();
        check(TelcoRx().put_Gain(gain));
        check(TelcoRx().FireDataChanged(PRP_GAIN));
        check(unit_.put_TELSET(static_cast<std::int16_t>(set)));
        check(unit_.FireDataChanged(PRP_TELSET));
        const auto has = [](const std::vector<EPropertyOrd>& heard, EPropertyOrd ordinal) {
            return std::find(heard.begin(), heard.end(), ordinal) != heard.end();
        };
        EXPECT_TRUE(Until([&] {
            return has(receive.ordinals, PRP_GAIN) && has(unitOrdinals, PRP_TELSET);
        })) << "the changes were never heard";
        // Anything the dialog wrote back would follow them.
        RunPendingEvents();
        // make_pair copies both lists, although unitOrdinals is a reference, so clearing it in the
        // next call leaves the first result intact.
        return std::make_pair(receive.ordinals, unitOrdinals);
    };
    // The two calls use different gains and sets, -6 and then -4, so the second is a real change
    // that the dialog has to load.
    const auto alone = heardFor(-6, HEADSET_INDEX_AVAYA_2400);
    Open();
    // The four meters switched on at opening are announced as children's changes; they
    // are no value written back, so they must be in before the count starts.
    EXPECT_TRUE(Until([&] {
        return std::count(unitOrdinals.begin(), unitOrdinals.end(), PRP_CHILDPROPERTY) >= 4;
    })) << "the meters' switching was never heard";
    RunPendingEvents();
    const auto withDialog = heardFor(-4, HEADSET_INDEX_NEC_DT700);
    auto* slider = Find<controls::TbsMinMaxSlider>("sldHeadsetRxLevel");
    EXPECT_TRUE(Until([&] { return slider->Position() == -4; })) << slider->Position();
    EXPECT_EQ(Find<controls::ValueDisplay>("dspHeadsetRxLevel")->Value(), -4);
    EXPECT_EQ(Find<QComboBox>("cmbTelephoneSet")->currentIndex(), HEADSET_INDEX_NEC_DT700);
    // The whole sequences are compared: one value written back would add an ordinal that the run
    // without a dialog does not have.
    EXPECT_EQ(withDialog.first, alone.first) << "the level loaded was not written back";
    EXPECT_EQ(withDialog.second, alone.second) << "nor the headset settings";
}

TEST_F(HeadsetUSBTest, ShowOpensOnLevelsAndWritesThePageChosen) {
    // A kept page of 1 is planted first; the form must open on the levels all the same, so this
    // dialog does not restore the page.
    shell::WriteTempSetting("TfrmHeadsetUSB", "ActivePageButton", "1");
    QString opened;
    WhenShown<TfrmHeadsetUSB>([&](TfrmHeadsetUSB& form) {
        opened = form.Pages()->currentWidget()->objectName();
        form.PageButtons()->Button(1)->click();
        form.accept();
    });
    ShowHeadsetUSB(unit_, presenter_);
    EXPECT_EQ(opened, "tshtLevels");
    EXPECT_EQ(shell::ReadTempSetting("TfrmHeadsetUSB", "ActivePageButton"), "1");
}

TEST_F(HeadsetUSBTest, NoUnitShowsTheErrorAndOpensNothing) {
    // The empty proxy is turned away before a form is shown, and the presenter receives the only
    // message.
    EXPECT_FALSE(OpensADialog([&] { ShowHeadsetUSB(ITANDUUnitObjProxy(), presenter_); }));
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Unit interface is nil");
}

}  // namespace
}  // namespace dialogs
