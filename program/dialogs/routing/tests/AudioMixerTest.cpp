/*
 * Drives the audio mixer dialog against an in-process server and checks both sides: what the
 * widgets show and what the unit holds afterwards. The fixture creates the unit, fills the
 * process-wide meter list and keeps a matrix proxy of its own, so a test can read or change state
 * without going through the form. Clicks and keys go in through QTest, while changes at the server
 * come back as events, so many checks first run the event loop. State set before Open is read by
 * the form while it opens; state set afterwards has to reach it as a change event.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <memory>

#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUMic.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/routing/TfmeInputChannel.h"
#include "program/dialogs/routing/TfmeMatrixCell.h"
#include "program/dialogs/routing/TfrmTANDUAudioMixer.h"
#include "program/dialogs/routing/matrix/tests/MatrixTestSupport.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/shell/MeterEnableList.h"
#include "program/testing/GuiTestSupport.h"

namespace dialogs::testing {
namespace {

using namespace TANDUServeLib;
using client::check;

// The mixer console of a Q47 of the in-process server, its meters listed as the main
// window lists them when the unit opens.
class AudioMixerTest : public ::testing::Test {
  protected:
    // The in-process server starts the unit connected unless the derived fixture passes false. A
    // failing result makes check throw client::ServerError, so a fixture that could not get its
    // matrix never reaches a test body.
    explicit AudioMixerTest(bool connect = true) {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        unitLink_ = server_.CreateQ47(connect);
        unit_ = ITANDUUnitObjProxy(unitLink_.object);
        check(unit_.get_TANDUMatrix(&matrix_));
        auto& meters = shell::MeterEnableList::instance();
        // The list is a singleton shared by the tests of this process, so it is emptied before
        // being filled. Every meter starts unticked: microphones 1 to 9 are listed by their
        // pre-gain meter, the other channels by their post-gain meter.
        meters.ClearMeterEnables();
        for (int n = 1; n <= 9; ++n) meters.AddMeterEnable(GRP_MIC, n, MT_PREGAIN, false);
        for (const auto& [group, channel] : {std::pair{GRP_LINE_INPUT, 1},
                                             {GRP_LINE_INPUT, 2},
                                             {GRP_TELCORX, 1},
                                             {GRP_USB_IN, 1},
                                             {GRP_OUTPUT, 1},
                                             {GRP_OUTPUT, 2},
                                             {GRP_OUTPUT, 3},
                                             {GRP_TELCOTX, 1},
                                             {GRP_USB_OUT, 1}})
            meters.AddMeterEnable(group, static_cast<std::int16_t>(channel), MT_POSTGAIN, false);
    }
    // Ticks set by one test must not reach the next. This body runs before the members are
    // destroyed, so a form still open goes after the list has been emptied.
    ~AudioMixerTest() override { shell::MeterEnableList::instance().ClearMeterEnables(); }

    // The old form is destroyed before the new one is built; assigning the new pointer alone would
    // have both alive for a moment, sharing the unit and the meter list.
    void Open() {
        form_.reset();
        form_ = std::make_unique<TfrmTANDUAudioMixer>(presenter_);
        ASSERT_TRUE(form_->SetUnit(unit_));
        form_->show();
        RunPendingEvents();
    }
    // Events run between done and the destruction, so what the dialog sends on closing has reached
    // the unit before a test reads it there.
    void Close() {
        form_->done(QDialog::Accepted);
        RunPendingEvents();
        form_.reset();
    }
    // Lets stray events arrive before a check that nothing must have changed; what a
    // check needs to have arrived is waited for with Until.
    void RunPendingEvents() {
        using namespace std::chrono_literals;
        // Handling the events of the first round may send something new to the server; the second
        // round settles that and takes in its answer. A call therefore lasts at least 120 ms.
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(unitLink_.link->Settle());
            const auto end = std::chrono::steady_clock::now() + 60ms;
            while (std::chrono::steady_clock::now() < end)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // Runs the event loop until `shown` holds: what the server sends reaches the form as
    // events, which a loaded machine may deliver late.
    static bool Until(const std::function<bool()>& shown) {
        return testing_support::RunEventsUntil(shown, std::chrono::seconds(30));
    }
    TfmeInputChannel& Strip(EGroup group, int channel) const {
        TfmeInputChannel* strip = form_->Strip(group, channel);
        EXPECT_NE(strip, nullptr) << group << " " << channel;
        return *strip;
    }
    // The source comes first and picks the strip, then the destination picks the cell in it. A
    // route the unit lacks still has a cell, in mode mdNotAvailable.
    TfmeMatrixCell& Cell(EGroup group, int channel, EGroup dest, int destChannel) const {
        return *Strip(group, channel).Cell(dest, destChannel);
    }
    // Asks the unit and not the form, so a test can tell a ticked box from a meter that is really
    // switched on. The channel comes before the group here, the reverse of Strip and Cell.
    EOnOffToggle MeterAtUnit(int channel, EGroup group, EMeterType type) const {
        EOnOffToggle status = TGL_OFF;
        check(matrix_.get_MeterStatus1D(static_cast<std::int16_t>(channel), group, type, &status));
        return status;
    }
    // Reads the route as the unit holds it, to compare with what a cell shows. Each channel
    // precedes its group, as in MeterAtUnit.
    EMatrixStatus StatusAt(int src, EGroup srcGroup, int dest, EGroup destGroup) const {
        EMatrixStatus status{};
        check(matrix_.get_Status(static_cast<std::int16_t>(src), srcGroup,
                                 static_cast<std::int16_t>(dest), destGroup, &status));
        return status;
    }

    // Declaration order matters: the server is built on the executor above it, and the form stands
    // last so that it is destroyed first, while the presenter, proxies and server it works with
    // still exist.
    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    testing_support::InProcessServer::Unit unitLink_;
    ITANDUUnitObjProxy unit_;
    ITANDUMatrixProxy matrix_;
    shell::test::ScriptedPresenter presenter_;
    std::unique_ptr<TfrmTANDUAudioMixer> form_;
};

TEST_F(AudioMixerTest, OneStripPerSourceWithTheRoutesItHas) {
    Open();
    std::int16_t mics = 0;
    check(unit_.get_ChannelCount(GRP_MIC, &mics));
    // The four strips besides the microphones are line inputs 1 and 2, the telephone and the USB
    // input. With 9 microphones the form would have 13 strips.
    ASSERT_EQ(form_->Strips().size(), static_cast<std::size_t>(mics) + 4);
    EXPECT_EQ(Strip(GRP_MIC, 1).Label()->text(), QStringLiteral("Mic A1"));
    EXPECT_EQ(form_->Strips().back()->objectName(), QStringLiteral("chlPlayback"));
    EXPECT_EQ(Cell(GRP_MIC, 1, GRP_OUTPUT, 3).Mode(), TfmeMatrixCell::mdNotAvailable);
    EXPECT_EQ(Cell(GRP_LINE_INPUT, 2, GRP_OUTPUT, 2).Mode(), TfmeMatrixCell::mdNotAvailable);
    EXPECT_EQ(Cell(GRP_TELCORX, 1, GRP_TELCOTX, 1).Mode(), TfmeMatrixCell::mdNotAvailable);
    EXPECT_EQ(Cell(GRP_USB_IN, 1, GRP_USB_OUT, 1).Mode(), TfmeMatrixCell::mdNotAvailable);
    // Line input 1 is the contrast to the gaps above: none of its cells may lack a route.
    for (TfmeMatrixCell* cell : Strip(GRP_LINE_INPUT, 1).Cells())
        EXPECT_EQ(cell->Mode(), TfmeMatrixCell::mdAvailable);
    // isVisibleTo asks whether the slider itself is hidden within the form, whether or not the
    // form is on screen.
    EXPECT_FALSE(Strip(GRP_USB_IN, 1).GainSlider()->isVisibleTo(form_.get()));
}

TEST_F(AudioMixerTest, TheEchoCancellerReferenceDecidesWhichCellsAreEnabled) {
    // One echo canceller reference and the cells it should leave enabled: microphones to output 2,
    // microphones to output 1, and the other sources to output 3.
    struct Case {
        std::int16_t reference;
        bool micLineOut;
        bool micRecord;
        bool loudspeaker;
    };
    // A microphone may not be routed to the output serving as reference: reference 1 disables its
    // cell for output 1, reference 2 the one for output 2, and reference 3 neither. Output 3 takes
    // the other sources only when it is the reference itself.
    for (const Case c :
         {Case{1, true, false, false}, Case{2, false, true, false}, Case{3, true, true, true}}) {
        // Set before Open, so each case checks a fresh form that reads the reference while
        // opening, not one following a change.
        check(unit_.put_AECRef(c.reference));
        Open();
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(Cell(GRP_MIC, n, GRP_OUTPUT, 2).Button()->isEnabled(), c.micLineOut)
                << c.reference;
            EXPECT_EQ(Cell(GRP_MIC, n, GRP_OUTPUT, 1).Button()->isEnabled(), c.micRecord)
                << c.reference;
        }
        for (const auto& [group, channel] :
             {std::pair{GRP_LINE_INPUT, 2}, {GRP_TELCORX, 1}, {GRP_USB_IN, 1}, {GRP_LINE_INPUT, 1}})
            EXPECT_EQ(Cell(group, channel, GRP_OUTPUT, 3).Button()->isEnabled(), c.loudspeaker)
                << c.reference << " " << group;
    }
}

TEST_F(AudioMixerTest, SpeechLiftShowsInTheReferencesCellEvenAnEmptyOne) {
    // The mark belongs to the reference's output, so reference 3 puts it into the column where a
    // microphone has no route.
    check(unit_.put_AECRef(3));
    ITANDUMicProxy mic1;
    check(unit_.get_TANDUMic(1, &mic1));
    check(mic1.put_SpeechLift(TGL_ON));
    Open();
    TfmeMatrixCell& loudspeaker = Cell(GRP_MIC, 1, GRP_OUTPUT, 3);
    ASSERT_EQ(loudspeaker.Mode(), TfmeMatrixCell::mdNotAvailable);
    EXPECT_TRUE(loudspeaker.Label()->isVisibleTo(form_.get()));
    EXPECT_EQ(loudspeaker.Label()->text(), QStringLiteral("Speech Lift"));
    EXPECT_TRUE(loudspeaker.Label()->alignment() & Qt::AlignVCenter);
    // With the button hidden, the label has to sit in the vertical middle of the cell, not where
    // it stands above a button.
    EXPECT_EQ(loudspeaker.Label()->geometry().center().y(), loudspeaker.rect().center().y());
    EXPECT_FALSE(loudspeaker.Button()->isVisibleTo(form_.get()));
    // The outputs that are not the reference keep their ordinary caption although speech lift is
    // on for this microphone.
    for (const int output : {1, 2})
        EXPECT_EQ(Cell(GRP_MIC, 1, GRP_OUTPUT, output).Label()->text(), QStringLiteral("Select"));
    // Microphone 2 has none.
    EXPECT_FALSE(Cell(GRP_MIC, 2, GRP_OUTPUT, 3).Label()->isVisibleTo(form_.get()));

    // Switched off elsewhere: the unit tells its children's change.
    check(mic1.put_SpeechLift(TGL_OFF));
    // The event names the property that changed, and the open form has to take the mark away
    // without being reopened.
    check(mic1.FireDataChanged(PRP_SPEECHLIFT));
    EXPECT_TRUE(Until([&] { return !loudspeaker.Label()->isVisibleTo(form_.get()); }));
    EXPECT_EQ(loudspeaker.Label()->text(), QStringLiteral("Select"));
}

TEST_F(AudioMixerTest, TheTelephoneGainIsHeldWhileItsLevelControlIsOn) {
    ITANDUTelcoRxProxy telcoRx;
    check(unit_.get_TANDUTelcoRx(&telcoRx));
    // Switched off explicitly, so that the enabled slider below does not depend on the state the
    // unit starts with.
    check(telcoRx.put_LevelControl(TGL_OFF));
    Open();
    EXPECT_TRUE(Strip(GRP_TELCORX, 1).GainSlider()->isEnabled());
    check(telcoRx.put_LevelControl(TGL_ON));
    check(telcoRx.FireDataChanged(PRP_LEVELCONTROL));
    EXPECT_TRUE(Until([&] { return !Strip(GRP_TELCORX, 1).GainSlider()->isEnabled(); }));
    EXPECT_FALSE(Strip(GRP_TELCORX, 1).GainDisplay()->isEnabled());
    // A strip of another group stays adjustable: the hold concerns the telephone alone.
    EXPECT_TRUE(Strip(GRP_LINE_INPUT, 2).GainSlider()->isEnabled());
}

TEST_F(AudioMixerTest, ARoutingClickPutsEnabledOrDisabledNeverGated) {
    // With reference 3 the microphone cells for output 2 are enabled; a click on a disabled button
    // would do nothing and the test would prove nothing.
    check(unit_.put_AECRef(3));
    Open();
    TfmeMatrixCell& lineOut = Cell(GRP_MIC, 1, GRP_OUTPUT, 2);
    // The starting state is read, not assumed, and two clicks must lead back to it. From enabled
    // the unit goes to MTRX_DISABLED and then MTRX_ENABLED; the exact comparison would fail on
    // MTRX_GATED.
    const bool before = StatusAt(1, GRP_MIC, 2, GRP_OUTPUT) == MTRX_ENABLED;
    QTest::mouseClick(lineOut.Button(), Qt::LeftButton);
    RunPendingEvents();
    EXPECT_EQ(StatusAt(1, GRP_MIC, 2, GRP_OUTPUT), before ? MTRX_DISABLED : MTRX_ENABLED);
    QTest::mouseClick(lineOut.Button(), Qt::LeftButton);
    RunPendingEvents();
    EXPECT_EQ(StatusAt(1, GRP_MIC, 2, GRP_OUTPUT), before ? MTRX_ENABLED : MTRX_DISABLED);
    EXPECT_EQ(lineOut.Down(), before);
}

TEST_F(AudioMixerTest, InHeadsetModeTheTelephoneChannelsReadHeadset) {
    Open();
    EXPECT_EQ(Strip(GRP_TELCORX, 1).Label()->text(), QStringLiteral("Telephone Rx"));
    EXPECT_EQ(form_->PanelOf(GRP_TELCOTX, 1)->caption->text(), QStringLiteral("Telephone Tx"));
    check(unit_.put_UsbBobPresent(platform::com::VARIANT_TRUE));
    check(unit_.put_TelcoMode(TELCO_MODE_HEADSET));
    // Two properties were put, but one event for the mode is enough for the form to read the
    // captions anew, on the source strip as well as on the destination panel.
    check(unit_.FireDataChanged(PRP_TELCOMODE));
    EXPECT_TRUE(Until([&] {
        return Strip(GRP_TELCORX, 1).Label()->text() == QStringLiteral("Headset Rx");
    })) << Strip(GRP_TELCORX, 1).Label()->text().toStdString();
    EXPECT_EQ(form_->PanelOf(GRP_TELCOTX, 1)->caption->text(), QStringLiteral("Headset Tx"));
    // The second way to the caption: a form opened when the mode is already headset gets no event
    // and must read it while opening.
    Open();
    EXPECT_EQ(Strip(GRP_TELCORX, 1).Label()->text(), QStringLiteral("Headset Rx"));
}

TEST_F(AudioMixerTest, ATickedMeterSurvivesClosingAndIsSwitchedOffAtTheUnit) {
    Open();
    QCheckBox* box = Strip(GRP_MIC, 1).MeterBox();
    ASSERT_TRUE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    RunPendingEvents();
    // One click has to show in three places: the box, the meter status at the unit and the shared
    // list, which outlives the form.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(MeterAtUnit(1, GRP_MIC, MT_PREGAIN), TGL_ON);
    EXPECT_TRUE(shell::MeterEnableList::instance().GetMeterEnable(GRP_MIC, 1, MT_PREGAIN));

    // Closing destroys the form and `box` with it, so the box is fetched again from the new form
    // below.
    Close();
    EXPECT_EQ(MeterAtUnit(1, GRP_MIC, MT_PREGAIN), TGL_OFF);
    Open();
    // The unit forgot the meter on closing, but the list kept the tick. The new form takes it from
    // there and switches the meter on again, while microphone 2, never ticked, stays off.
    EXPECT_TRUE(Strip(GRP_MIC, 1).MeterBox()->isChecked());
    EXPECT_EQ(MeterAtUnit(1, GRP_MIC, MT_PREGAIN), TGL_ON);
    EXPECT_EQ(MeterAtUnit(2, GRP_MIC, MT_PREGAIN), TGL_OFF);

    // Unticking shows the meter off.
    QTest::mouseClick(Strip(GRP_MIC, 1).MeterBox(), Qt::LeftButton);
    // Checked without running events first, so the display must fall to -50, its value when off,
    // while the click is handled and not by a later reading.
    EXPECT_DOUBLE_EQ(Strip(GRP_MIC, 1).Meter()->Display()->Value(), -50.0);
    EXPECT_FALSE(shell::MeterEnableList::instance().GetMeterEnable(GRP_MIC, 1, MT_PREGAIN));
}

TEST_F(AudioMixerTest, ALevelReportReachesItsMeterOnlyWhileTicked) {
    constexpr std::uint16_t kLevelReport = 9;
    // Ticked in the list before Open, so the form starts with these two meters on and no click is
    // needed.
    shell::MeterEnableList::instance().SetMeterEnable(GRP_MIC, 2, MT_PREGAIN, true);
    shell::MeterEnableList::instance().SetMeterEnable(GRP_OUTPUT, 3, MT_POSTGAIN, true);
    Open();
    // The console takes the metered channel from the matrix's context when it handles a
    // reading, and the next reading moves that context: each must be handled before the
    // next is reported. A listener bound after the console's hears each reading after it.
    client::TTANDUMatrix readings;
    readings.bind(matrix_);
    int heard = 0;
    QObject::connect(&readings, &client::TTANDUBlock::MeterChanged,
                     [&](EMeterType, float) { ++heard; });
    int reported = 0;
    // Sends one reading and waits until the listener has heard it. Because that listener comes
    // after the console's, the form has dealt with the reading when this returns, and checks that
    // a meter did not move need no further wait. A negative level travels as its two's complement:
    // -1240 becomes 4294966056.
    const auto report = [&](int channel, EGroup group, EMeterType type, int hundredths) {
        unitLink_.link->Report(kLevelReport, static_cast<std::uint8_t>(channel), group,
                               static_cast<std::uint16_t>(type),
                               {static_cast<std::uint32_t>(hundredths)});
        ++reported;
        ASSERT_TRUE(Until([&] { return heard >= reported; }))
            << "reading " << reported << " never reached the matrix's clients";
    };
    report(2, GRP_MIC, MT_PREGAIN, -1240);
    // Readings are in hundredths and shown as whole numbers: -1240 is -12.4, displayed as -12.
    EXPECT_TRUE(Until([&] { return Strip(GRP_MIC, 2).Meter()->Display()->Value() == -12.0; }));
    report(3, GRP_MIC, MT_PREGAIN, -1200);  // not ticked
    EXPECT_DOUBLE_EQ(Strip(GRP_MIC, 3).Meter()->Display()->Value(), -50.0);
    // Another meter of a ticked channel.
    report(2, GRP_MIC, MT_INPUT, -300);
    // Had either of these readings been taken, the display would show -3 instead of keeping -12.
    report(2, GRP_MIC, MT_POSTGAIN, -300);
    EXPECT_DOUBLE_EQ(Strip(GRP_MIC, 2).Meter()->Display()->Value(), -12.0);
    // Output 3 is ticked for its post-gain meter only, so a pre-gain reading of -7 must leave the
    // display at -50.
    report(3, GRP_OUTPUT, MT_PREGAIN, -700);
    EXPECT_DOUBLE_EQ(form_->PanelOf(GRP_OUTPUT, 3)->meter->Display()->Value(), -50.0);
    report(3, GRP_OUTPUT, MT_POSTGAIN, 250);  // halves go to the even neighbour
    EXPECT_TRUE(Until([&] {
        return form_->PanelOf(GRP_OUTPUT, 3)->meter->Display()->Value() == 2.0;
    })) << form_->PanelOf(GRP_OUTPUT, 3)->meter->Display()->Value();
    EXPECT_DOUBLE_EQ(form_->PanelOf(GRP_OUTPUT, 1)->meter->Display()->Value(), -50.0);
}

TEST_F(AudioMixerTest, OnlyAMicrophoneStripTellsItsMicrophoneOfAMute) {
    Open();
    client::TTANDUMic mic2Events;
    ITANDUMicProxy mic2;
    check(unit_.get_TANDUMic(2, &mic2));
    mic2Events.bind(mic2);
    int mutes = 0;
    // Only mute events are counted; other property changes of the microphone do not disturb the
    // result.
    QObject::connect(&mic2Events, &client::TTANDUBlock::DataChanged,
                     [&](EPropertyOrd ordinal) { mutes += ordinal == PRP_MUTE ? 1 : 0; });

    // Line input 2 shares its channel number with microphone 2, so a strip that went by the number
    // alone would be caught here.
    QTest::mouseClick(Strip(GRP_LINE_INPUT, 2).MuteButton(), Qt::LeftButton);
    RunPendingEvents();
    EOnOffToggle mute = TGL_OFF;
    check(matrix_.get_Mute1D(2, GRP_LINE_INPUT, &mute));
    EXPECT_EQ(mute, TGL_ON);
    EXPECT_EQ(mutes, 0);

    QTest::mouseClick(Strip(GRP_MIC, 2).MuteButton(), Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return mutes > 0; })) << "the microphone never heard of the mute";
    // Until stops at the first event; the further wait gives a surplus one time to arrive, so that
    // the count of exactly 1 means something.
    RunPendingEvents();
    check(matrix_.get_Mute1D(2, GRP_MIC, &mute));
    EXPECT_EQ(mute, TGL_ON);
    EXPECT_EQ(mutes, 1);
    EXPECT_TRUE(Strip(GRP_MIC, 2).MuteButton()->Down());
    EXPECT_TRUE(Strip(GRP_LINE_INPUT, 2).MuteButton()->Down());
}

TEST_F(AudioMixerTest, AGainReadFromTheServerIsNotSentBack) {
    Open();
    // A second proxy of the same matrix plays another client that changes the gain behind the
    // form's back.
    ITANDUMatrixProxy other;
    check(unit_.get_TANDUMatrix(&other));
    check(other.put_Level1D(3, GRP_MIC, 6.0f));
    RunPendingEvents();
    // The put above must be through before the record is cleared; from here on, anything in it
    // would come from the form answering the change.
    unitLink_.link->ClearSent();
    check(other.FireDataChanged(PRP_ALL));
    EXPECT_TRUE(testing_support::RunEventsUntil(
        [&] { return Strip(GRP_MIC, 3).GainDisplay()->Value() == 6.0; }, std::chrono::seconds(30)));
    // The gain is already on display; this leaves time for a put sent in reply to show up in the
    // record.
    RunPendingEvents();
    EXPECT_TRUE(unitLink_.link->Sent().empty());
}

TEST_F(AudioMixerTest, ARefusedGainIsShownAndThePanelShowsTheUnitsValueAgain) {
    // A known value that differs from both zero and the refused one, so that its return below
    // cannot be mistaken for a default.
    check(matrix_.put_Level1D(3, GRP_OUTPUT, -4.0f));
    RunPendingEvents();
    Open();
    const TfrmTANDUAudioMixer::Panel& loudspeaker = *form_->PanelOf(GRP_OUTPUT, 3);
    ASSERT_TRUE(testing_support::RunEventsUntil([&] { return loudspeaker.gain->Value() == -4.0; },
                                                std::chrono::seconds(30)));
    // Beyond what the unit keeps for this output.
    loudspeaker.gain->SetValue(19);
    QString refusal;
    try {
        // The same put made directly yields the server's own wording, which the box must repeat.
        // Were it not refused, `refusal` would stay empty and the test would stop.
        check(matrix_.put_Level1D(3, GRP_OUTPUT, 19.0f));
    } catch (const client::ServerError& error) {
        refusal = error.text();
    }
    ASSERT_FALSE(refusal.isEmpty());
    ASSERT_EQ(presenter_.boxes.size(), 1U);
    EXPECT_EQ(presenter_.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(presenter_.boxes[0].text, refusal);
    // The edit and the slider must both go back, as either could be left standing at the refused
    // 19.
    EXPECT_DOUBLE_EQ(loudspeaker.gain->Value(), -4.0);
    EXPECT_DOUBLE_EQ(loudspeaker.slider->Position(), -4.0);
}

TEST_F(AudioMixerTest, GainSlidersShowNoRangeBandAndTheArrowKeysMoveTheGain) {
    Open();
    // Collects the slider of every source strip and of the five destination panels, so the range
    // band is checked on both kinds.
    std::vector<controls::TbsMinMaxSlider*> sliders;
    for (TfmeInputChannel* strip : form_->Strips()) sliders.push_back(strip->GainSlider());
    for (const auto& [group, channel] : {std::pair{GRP_OUTPUT, 3}, {GRP_OUTPUT, 2},
                                         {GRP_TELCOTX, 1}, {GRP_USB_OUT, 1}, {GRP_OUTPUT, 1}})
        sliders.push_back(form_->PanelOf(group, channel)->slider);
    for (const controls::TbsMinMaxSlider* slider : sliders)
        EXPECT_FALSE(slider->ShowMinMax()) << slider->objectName().toStdString();

    // Reads the gain from the unit, which shows that a key press went all the way and did not just
    // move the slider.
    const auto level = [&](EGroup group, int channel) {
        float value = 0;
        check(matrix_.get_Level1D(static_cast<std::int16_t>(channel), group, &value));
        return value;
    };
    struct Case {
        EGroup group;
        int channel;
        controls::TbsMinMaxSlider* slider;
    };
    // One source strip and one destination panel, as the two are wired to the matrix separately.
    for (const Case& c : {Case{GRP_MIC, 2, Strip(GRP_MIC, 2).GainSlider()},
                          Case{GRP_OUTPUT, 3, form_->PanelOf(GRP_OUTPUT, 3)->slider}}) {
        SCOPED_TRACE(c.slider->objectName().toStdString());
        // Keys move the gain relative to where it stands, so the start must be 0: two steps right
        // give 2, one step left gives 1. Whole numbers are exact in a float, so they can be
        // compared with ==.
        ASSERT_FLOAT_EQ(level(c.group, c.channel), 0.0f);
        c.slider->setFocus();
        QTest::keyClick(c.slider, Qt::Key_Right);
        QTest::keyClick(c.slider, Qt::Key_Right);
        EXPECT_TRUE(testing_support::RunEventsUntil(
            [&] { return level(c.group, c.channel) == 2.0f; }, std::chrono::seconds(30)))
            << level(c.group, c.channel);
        EXPECT_DOUBLE_EQ(c.slider->Position(), 2.0);
        QTest::keyClick(c.slider, Qt::Key_Left);
        EXPECT_TRUE(testing_support::RunEventsUntil(
            [&] { return level(c.group, c.channel) == 1.0f; }, std::chrono::seconds(30)));
    }
}

// The same fixture with the unit left unconnected, so the meter list is filled and the form opens
// as usual.
class UnconnectedAudioMixerTest : public AudioMixerTest {
  protected:
    UnconnectedAudioMixerTest() : AudioMixerTest(false) {}
};

TEST_F(UnconnectedAudioMixerTest, WithoutAConnectionNoMeterCanBeSwitched) {
    // A tick in the list would make a connected form switch the meter on when opening and off when
    // closing; here neither may send anything, which the empty record at the end confirms.
    shell::MeterEnableList::instance().SetMeterEnable(GRP_MIC, 1, MT_PREGAIN, true);
    Open();
    for (const TfmeInputChannel* strip : form_->Strips())
        EXPECT_FALSE(strip->MeterBox()->isEnabled()) << strip->objectName().toStdString();
    for (const EGroup group : {GRP_TELCOTX, GRP_USB_OUT})
        EXPECT_FALSE(form_->PanelOf(group, 1)->meter->CheckBox()->isEnabled());
    for (const int output : {1, 2, 3})
        EXPECT_FALSE(form_->PanelOf(GRP_OUTPUT, output)->meter->CheckBox()->isEnabled());
    Close();
    EXPECT_TRUE(unitLink_.link->Sent().empty());
}

}  // namespace
}  // namespace dialogs::testing
