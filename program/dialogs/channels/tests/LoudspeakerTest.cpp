/*
 * Tests the loudspeaker dialog on an in-process Q47, from opening through user input to closing.
 * The form draws on the unit for the echo reference, on output 3 for volume, equaliser, mute and
 * meter, and on the telephone receiver for Sonvexa. Values set on these objects reach the form as
 * events, so tests wait for a displayed value before they act. The link's record of sent packets,
 * cleared beforehand, shows what an action put on the wire. Modal openings block the caller, so
 * their checks are queued on a timer first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/channels/TfrmLoudspeaker.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;
using client::check;
using controls::ImageToggleButton;
using controls::TbsMinMaxSlider;
using controls::ValueDisplay;
using testing_support::InProcessServer;
using testing_support::RunEventsUntil;

// Runs `act` on the modal loudspeaker dialog once it is up, from the event loop.
void WhenShown(const std::function<void(TfrmLoudspeaker&)>& act) {
    // A zero timer fires when an event loop next runs, which is the dialog's own loop once it is
    // modal. It must therefore be started before the blocking call. `act` is copied because this
    // function has returned by then.
    QTimer::singleShot(0, [act] {
        auto* form = dynamic_cast<TfrmLoudspeaker*>(QApplication::activeModalWidget());
        // With no dialog up the failure is recorded here and `act` is skipped, so the missing form
        // is not dereferenced.
        if (form == nullptr) {
            ADD_FAILURE() << "no dialog up";
            return;
        }
        act(*form);
    });
}

template <class Widget>
Widget* Child(const QWidget& form, const char* name) {
    // Looks the widget up by object name and type together, so a name that belongs to another
    // class of widget also counts as missing and is reported by name.
    auto* widget = form.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The colour of a slider's track half-way between its pointer and its far end.
QColor TrackPixel(TbsMinMaxSlider& slider) {
    const QImage image = slider.grab().toImage();
    const auto& layout = slider.Layout();
    // The horizontal middle of the track keeps the sample off its edges.
    const int x = (layout.track().left + layout.track().right) / 2;
    // Picks the end farther from the pointer, so that the pointer is not sampled. At -4 the far
    // end is the maximum, at +4 the minimum, and at 0 the maximum.
    const double far = slider.Position() > 0 ? slider.PositionMin() : slider.PositionMax();
    // Averages pixel positions, not decibels, so the point is half-way on screen even if the scale
    // is not linear.
    const int y = (layout.ValueToPixel(far) + layout.ValueToPixel(slider.Position())) / 2;
    return image.pixelColor(x, y);
}

QColor PanelPixel(ValueDisplay& display) {
    // A point near the top left corner shows the panel's background and not the digits.
    return display.grab().toImage().pixelColor(3, 3);
}

// The loudspeaker of a connected Q47 on the in-process server, its boxes scripted.
class LoudspeakerTest : public ::testing::Test {
  protected:
    // The application object has to exist before widgets do, and the unit before its output and
    // telephone proxies can be fetched from it.
    LoudspeakerTest() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        q47_ = server_.CreateQ47();
        unit_ = ITANDUUnitObjProxy(q47_.object);
        check(unit_.get_TANDUOutput(TfrmLoudspeaker::kLoudspeakerOutput, &output_));
        check(unit_.get_TANDUTelcoRx(&telcoRx_));
    }
    // The meter list is a singleton that outlives the fixture, so entries added by one test would
    // otherwise be found by the next.
    ~LoudspeakerTest() override { shell::MeterEnableList::instance().ClearMeterEnables(); }

    // Lets the events already raised arrive.
    void RunPendingEvents() {
        // Works in two stages: the link settles first, then the event loop runs for 100 ms to
        // deliver what that produced. Checks that something did not happen depend on this wait.
        EXPECT_TRUE(q47_.link->Settle());
        const auto end = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Runs the event loop until `shown` holds: what the server sends reaches the form as
    // events, which a loaded machine may deliver late.
    static bool Until(const std::function<bool()>& shown) {
        // Thirty seconds is only the ceiling. The wait ends as soon as the condition holds, so a
        // passing test is not slowed.
        return RunEventsUntil(shown, std::chrono::seconds(30));
    }

    // The form bound to the unit and shown (not modally), with its first events in.
    std::unique_ptr<TfrmLoudspeaker> Open() {
        // Returns a form that is shown but not modal, so tests can go on working with it. Values
        // may still be on their way, which is why most callers wait for one with Until.
        auto form = std::make_unique<TfrmLoudspeaker>(presenter_);
        EXPECT_TRUE(form->SetUnit(unit_));
        form->show();
        RunPendingEvents();
        return form;
    }

    EOnOffToggle MeterStatus() {
        // Starts at a value that is neither on nor off, so a call that left it untouched could not
        // pass for either answer.
        EOnOffToggle status = TGL_TOGGLE;
        check(output_.get_MeterStatus(MT_POSTGAIN, &status));
        return status;
    }

    float Gain() {
        float gain = 0;
        check(output_.get_Gain(&gain));
        return gain;
    }

    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    // Takes its executor from the member above, so the two must keep this order. Destruction runs
    // the other way and ends the server first.
    InProcessServer server_{executor_.executor()};
    InProcessServer::Unit q47_;
    ITANDUUnitObjProxy unit_;
    ITANDUOutputProxy output_;
    ITANDUTelcoRxProxy telcoRx_;
    shell::test::ScriptedPresenter presenter_;
};

TEST_F(LoudspeakerTest, VolumeAndEqualizationWorkOnlyWhileTheLoudspeakerIsTheReference) {
    // Disabled controls are recognised by this colour. It must differ from the white of a live
    // track and the black of a live panel, or the pixel checks could not tell the states apart.
    const QColor grey = TfrmLoudspeaker::GreyTextColour();
    ASSERT_NE(grey, QColor(255, 255, 255));
    ASSERT_NE(grey, QColor(0, 0, 0));
    struct Case {
        short reference;
        bool enabled;
    };
    // References 1 and 2 must leave the levels disabled. Only 3, the loudspeaker's own output
    // number, enables them.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.reference);
        check(unit_.put_AECRef(c.reference));
        auto form = Open();
        // The form starts with the levels off; the reference arrives as an event.
        EXPECT_TRUE(Until(
            [&] { return Child<TbsMinMaxSlider>(*form, "sldVolume")->isEnabled() == c.enabled; }));
        // Track and panel have opposite live colours, white and black, but share the same grey
        // when disabled.
        const QColor track = c.enabled ? QColor(255, 255, 255) : grey;
        const QColor panel = c.enabled ? QColor(0, 0, 0) : grey;
        EXPECT_EQ(Child<QGroupBox>(*form, "grpEqualization")->isEnabled(), c.enabled);
        EXPECT_EQ(Child<QLabel>(*form, "lblVolume")->isEnabled(), c.enabled);
        EXPECT_EQ(Child<QLabel>(*form, "lblEqualizationLow")->isEnabled(), c.enabled);
        for (const char* name :
             {"sldVolume", "sldEqualizationLow", "sldEqualizationMid", "sldEqualizationHigh"}) {
            auto* slider = Child<TbsMinMaxSlider>(*form, name);
            EXPECT_EQ(slider->isEnabled(), c.enabled) << name;
            EXPECT_EQ(TrackPixel(*slider), track) << name;
        }
        for (const char* name :
             {"dspVolume", "dspEqualizationLow", "dspEqualizationMid", "dspEqualizationHigh"})
            EXPECT_EQ(PanelPixel(*Child<ValueDisplay>(*form, name)), panel) << name;
        form->reject();
    }
}

TEST_F(LoudspeakerTest, ANewReferenceWhileOpenEnablesTheLevelsAtOnce) {
    // Starts from a reference that keeps the levels disabled, so that the change to 3 has a
    // visible effect.
    check(unit_.put_AECRef(1));
    auto form = Open();
    auto* volume = Child<TbsMinMaxSlider>(*form, "sldVolume");
    ASSERT_FALSE(volume->isEnabled());
    // Another window changes the reference and announces it, as every writer does.
    check(unit_.put_AECRef(3));
    // The form learns of the new reference through this announcement. It is neither reopened nor
    // bound again.
    check(unit_.FireDataChanged(PRP_AECREF));
    EXPECT_TRUE(Until([&] { return volume->isEnabled(); }));
    EXPECT_EQ(TrackPixel(*volume), QColor(255, 255, 255));
    EXPECT_EQ(PanelPixel(*Child<ValueDisplay>(*form, "dspEqualizationMid")), QColor(0, 0, 0));
    form->reject();
}

TEST_F(LoudspeakerTest, OpeningShowsTheOutputAndSendsNothingButTheMeter) {
    check(unit_.put_AECRef(3));
    check(output_.put_Gain(-4));
    // The order is high, mid, low, as the displays checked below confirm: 5, -3 and 2.
    check(output_.EQSet(5, -3, 2));
    check(output_.put_Mute(TGL_ON));
    check(telcoRx_.put_Sonvexa(TGL_ON));
    RunPendingEvents();
    // The setup calls above may have sent gain and equaliser commands of their own. They are
    // dropped so that the empty checks at the end speak for the form alone.
    q47_.link->ClearSent();

    auto form = Open();
    auto* volume = Child<ValueDisplay>(*form, "dspVolume");
    auto* high = Child<ValueDisplay>(*form, "dspEqualizationHigh");
    auto* mute = Child<ImageToggleButton>(*form, "btnMute");
    auto* sonvexa = Child<ImageToggleButton>(*form, "btnSonvexa");
    // The condition spans two server objects, the output and the telephone receiver, so it holds
    // only when both have been loaded.
    ASSERT_TRUE(Until([&] {
        return volume->Text() == "-4 dB" && high->Value() == 5 && mute->Down() && sonvexa->Down();
    })) << "the unit's values never reached the form";
    EXPECT_EQ(volume->Text(), "-4 dB");
    EXPECT_DOUBLE_EQ(Child<TbsMinMaxSlider>(*form, "sldVolume")->Position(), -4);
    EXPECT_EQ(high->Value(), 5);
    EXPECT_EQ(Child<ValueDisplay>(*form, "dspEqualizationMid")->Value(), -3);
    EXPECT_EQ(Child<ValueDisplay>(*form, "dspEqualizationLow")->Value(), 2);
    EXPECT_TRUE(mute->Down());
    EXPECT_TRUE(sonvexa->Down());
    EXPECT_EQ(sonvexa->text(), "On");
    // No level has been reported yet, so the meter still shows its floor.
    EXPECT_EQ(Child<ValueDisplay>(*form, "dspMeter")->Text(), "-50 dB");
    EXPECT_EQ(form->windowTitle(), "Loudspeaker");
    EXPECT_EQ(form->property("helpContext").toInt(), 24);

    // Values shown while loading go nowhere.
    RunPendingEvents();
    // Setting a slider or display from a loaded value must not be taken for a user's move. If it
    // were, opening the dialog would write the values back to the unit.
    EXPECT_TRUE(q47_.link->Sent(kdp::cmd::GAIN).empty());
    EXPECT_TRUE(q47_.link->Sent(kdp::cmd::EQ).empty());
    EXPECT_TRUE(q47_.link->Sent(kdp::cmd::EQSEL).empty());
    EXPECT_TRUE(presenter_.boxes.empty());
    form->reject();
}

TEST_F(LoudspeakerTest, MovingLowWithTheEqualizerOffSwitchesItOnThenSendsAllThreeBands) {
    check(unit_.put_AECRef(3));
    check(output_.EQSet(3, -2, 0));
    // Switched off after the bands are set, so the first move has to switch the equaliser on.
    check(output_.put_EQSel(TGL_OFF));
    RunPendingEvents();
    auto form = Open();
    auto* low = Child<TbsMinMaxSlider>(*form, "sldEqualizationLow");
    // Both conditions matter: a disabled slider would ignore the key, and bands not yet loaded
    // would be sent with wrong neighbours.
    ASSERT_TRUE(Until([&] {
        return low->isEnabled() && Child<ValueDisplay>(*form, "dspEqualizationHigh")->Value() == 3;
    })) << "the bands never reached the form";
    q47_.link->ClearSent();

    low->setFocus();
    // One press of the down key lowers the band by one decibel, here from 0 to -1.
    QTest::keyClick(low, Qt::Key_Down);
    ASSERT_TRUE(Until([&] { return !q47_.link->Sent(kdp::cmd::EQ).empty(); })) << "no bands sent";

    std::vector<std::uint16_t> order;
    // Other commands may be interleaved, so only the two of interest are collected, in sending
    // order. The switch-on must come before the bands.
    for (const auto& packet : q47_.link->Sent())
        if (packet->GetCommand() == kdp::cmd::EQSEL || packet->GetCommand() == kdp::cmd::EQ)
            order.push_back(packet->GetCommand());
    EXPECT_EQ(order, (std::vector<std::uint16_t>{kdp::cmd::EQSEL, kdp::cmd::EQ}));
    const auto bands = q47_.link->Sent(kdp::cmd::EQ);
    ASSERT_EQ(bands.size(), 1u);
    // Bands travel in hundredths of a decibel, so 3 becomes 300, -2 becomes -200 and the moved low
    // band -1 becomes -100. The casts read the 16 bits as signed, since -200 would otherwise
    // appear as 65336.
    EXPECT_EQ(static_cast<std::int16_t>(bands[0]->GetValue()), 300) << "high";
    EXPECT_EQ(static_cast<std::int16_t>(bands[0]->GetArgHigh(1)), -200) << "mid";
    EXPECT_EQ(static_cast<std::int16_t>(bands[0]->GetArgLow(1)), -100) << "low";
    EOnOffToggle selected = TGL_OFF;
    check(output_.get_EQSel(&selected));
    EXPECT_EQ(selected, TGL_ON);

    // Once on, a further move sends the bands alone.
    RunPendingEvents();
    q47_.link->ClearSent();
    QTest::keyClick(low, Qt::Key_Down);
    ASSERT_TRUE(Until([&] { return !q47_.link->Sent(kdp::cmd::EQ).empty(); })) << "no bands sent";
    // The wait above ends at the first bands packet. This gives a surplus packet or a needless
    // switch-on time to show up before the counts are checked.
    RunPendingEvents();
    EXPECT_TRUE(q47_.link->Sent(kdp::cmd::EQSEL).empty());
    EXPECT_EQ(q47_.link->Sent(kdp::cmd::EQ).size(), 1u);
    EXPECT_TRUE(presenter_.boxes.empty());
    form->reject();
}

TEST_F(LoudspeakerTest, TheVolumeSliderSendsWholeDecibels) {
    check(unit_.put_AECRef(3));
    check(output_.put_Gain(-3));
    RunPendingEvents();
    auto form = Open();
    auto* volume = Child<TbsMinMaxSlider>(*form, "sldVolume");
    auto* display = Child<ValueDisplay>(*form, "dspVolume");
    ASSERT_TRUE(Until([&] { return volume->isEnabled() && display->Text() == "-3 dB"; }))
        << "the volume never reached the form";
    volume->setFocus();
    // Two presses of one decibel each lead from -3 to -1. Unit, display and slider must all end on
    // that whole number.
    QTest::keyClick(volume, Qt::Key_Up);
    QTest::keyClick(volume, Qt::Key_Up);
    EXPECT_TRUE(Until([&] { return Gain() == -1; })) << "the unit holds " << Gain();
    EXPECT_EQ(display->Text(), "-1 dB");
    EXPECT_DOUBLE_EQ(volume->Position(), -1);
    form->reject();
}

TEST_F(LoudspeakerTest, TheMeterRunsWhileOpenAndStopsOnCloseWhateverTheList) {
    auto& list = shell::MeterEnableList::instance();
    // Listed but unticked: a dialog that obeyed the list would leave the meter off.
    list.AddMeterEnable(GRP_OUTPUT, TfrmLoudspeaker::kLoudspeakerOutput, MT_POSTGAIN, false);
    ASSERT_EQ(MeterStatus(), TGL_OFF);

    auto form = Open();
    EXPECT_EQ(MeterStatus(), TGL_ON) << "on although its box is unticked";
    // This closes by the button and the second round by close(), so both ways out have to stop the
    // meter.
    Child<QPushButton>(*form, "btnClose")->click();
    RunPendingEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(MeterStatus(), TGL_OFF);
    // Opening and closing may neither add an entry nor change the tick, because the list belongs
    // to the user's choice of meters.
    ASSERT_EQ(list.entries().size(), 1u) << "the list is left as it was";
    EXPECT_FALSE(list.GetMeterEnable(GRP_OUTPUT, TfrmLoudspeaker::kLoudspeakerOutput, MT_POSTGAIN));

    // Ticked makes no difference either.
    list.SetMeterEnable(GRP_OUTPUT, TfrmLoudspeaker::kLoudspeakerOutput, MT_POSTGAIN, true);
    // The new form is opened before the assignment destroys the old one. The check that follows
    // therefore also shows that destroying a closed form does not stop its successor's meter.
    form = Open();
    EXPECT_EQ(MeterStatus(), TGL_ON);
    form->close();
    RunPendingEvents();
    EXPECT_EQ(MeterStatus(), TGL_OFF);
    EXPECT_TRUE(list.GetMeterEnable(GRP_OUTPUT, TfrmLoudspeaker::kLoudspeakerOutput, MT_POSTGAIN));
}

TEST_F(LoudspeakerTest, ThePostGainLevelMovesTheDisplayAndTheBar) {
    constexpr std::uint16_t kLevelReport = 9;
    auto form = Open();
    auto* display = Child<ValueDisplay>(*form, "dspMeter");
    auto* bar = Child<controls::LedBar>(*form, "lbrMeter");
    // Levels are passed in hundredths of a decibel, so -1200 stands for -12 dB. The cast keeps the
    // negative number's bit pattern in the unsigned argument.
    const auto report = [&](EMeterType type, int hundredths) {
        q47_.link->Report(kLevelReport, TfrmLoudspeaker::kLoudspeakerOutput, GRP_OUTPUT,
                          static_cast<std::uint16_t>(type),
                          {static_cast<std::uint32_t>(hundredths)});
    };
    report(MT_POSTGAIN, -1200);
    EXPECT_TRUE(Until([&] { return display->Text() == "-12 dB"; }))
        << display->Text().toStdString();
    EXPECT_DOUBLE_EQ(bar->Position(), -12);
    // Same output but another meter type. Had the form ignored the type, the display would have
    // jumped to 6 dB.
    report(MT_INPUT, 600);
    RunPendingEvents();
    EXPECT_EQ(display->Text(), "-12 dB") << "another meter of the output";
    EXPECT_DOUBLE_EQ(bar->Position(), -12);
    form->reject();
}

TEST_F(LoudspeakerTest, EscapeClosesTheDialogWhereverTheFocusIs) {
    check(unit_.put_AECRef(3));
    bool seen = false;
    // Queued before the dialog opens because ShowLoudspeaker does not return until the dialog
    // closes.
    WhenShown([&](TfrmLoudspeaker& form) {
        seen = true;
        EXPECT_EQ(MeterStatus(), TGL_ON);
        auto* low = Child<TbsMinMaxSlider>(form, "sldEqualizationLow");
        low->setFocus();
        // The key goes to a slider that handles keys itself, so this shows that Escape still gets
        // through to the dialog.
        QTest::keyClick(low, Qt::Key_Escape);
    });
    ShowLoudspeaker(unit_, presenter_);
    // Without this flag the test could pass on a dialog that never came up, since the meter would
    // be off then too.
    ASSERT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(MeterStatus(), TGL_OFF);
}

TEST_F(LoudspeakerTest, AUnitWithoutALoudspeakerOutputClosesTheFormAtOnce) {
    // This model has two outputs, so no loudspeaker output 3.
    platform::com::ComPtr<platform::com::IDispatch> object;
    ASSERT_EQ(server_.Create(CLSID_TANDUNimbra, &object), platform::com::S_OK);
    const ITANDUUnitObjProxy nimbra(object);
    ITANDUOutputProxy none;
    // Establishes the premise that this unit refuses output 3, so the early close below has that
    // cause.
    ASSERT_THROW(check(nimbra.get_TANDUOutput(3, &none)), client::ServerError);
    q47_.link->ClearSent();

    // Nothing here would close a dialog that stayed open. The time limit also catches one that
    // closes only after a long wait.
    const auto start = std::chrono::steady_clock::now();
    ShowLoudspeaker(nimbra, presenter_);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(presenter_.boxes.empty());
    // Being no longer modal is not enough: a hidden form left behind would still be among the
    // top-level widgets.
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* w) {
        return dynamic_cast<TfrmLoudspeaker*>(w) != nullptr;
    }));
}

TEST_F(LoudspeakerTest, NoUnitSaysSoAndOpensNothing) {
    TfrmLoudspeaker form(presenter_);
    // An empty proxy is turned down by the return value and one message box, without an exception.
    EXPECT_FALSE(form.SetUnit(ITANDUUnitObjProxy()));
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Unit interface is nil");

    bool shown = false;
    QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
    ShowLoudspeaker(ITANDUUnitObjProxy(), presenter_);
    // The timer needs an event loop to fire. As no dialog ran one, it is served here, while
    // `shown` is still in scope.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    // One box from SetUnit above and one from ShowLoudspeaker, so both routes report the missing
    // unit.
    EXPECT_EQ(presenter_.boxes.size(), 2u);
}

TEST_F(LoudspeakerTest, ARefusedVolumeShowsTheServersTextAndTheUnitsValue) {
    check(unit_.put_AECRef(3));
    check(output_.put_Gain(-4));
    RunPendingEvents();
    auto form = Open();
    auto* display = Child<ValueDisplay>(*form, "dspVolume");
    ASSERT_TRUE(Until([&] { return display->Text() == "-4 dB"; }));
    q47_.link->ClearSent();

    // Beyond what the unit keeps for this output.
    display->SetValue(19);
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    QString refusal;
    // Sends the same refused value straight to the server to obtain its own wording. The box is
    // compared with that, so the test holds no copy of the message.
    try {
        check(output_.put_Gain(19));
    } catch (const client::ServerError& error) {
        refusal = error.text();
    }
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(presenter_.boxes[0].text, refusal) << "the server's own text";
    EXPECT_EQ(display->Text(), "-4 dB");
    EXPECT_DOUBLE_EQ(Child<TbsMinMaxSlider>(*form, "sldVolume")->Position(), -4);
    RunPendingEvents();
    // The refusal happens in the server, so neither the attempt nor the return to -4 may put a
    // gain command on the wire.
    EXPECT_TRUE(q47_.link->Sent(kdp::cmd::GAIN).empty());
    form->reject();
}

TEST_F(LoudspeakerTest, SonvexaAndMuteFollowTheirButtons) {
    // Starts from on, and the loop below relies on it: its first click must give off and its
    // second on.
    check(telcoRx_.put_Sonvexa(TGL_ON));
    check(output_.put_Mute(TGL_OFF));
    check(output_.put_Gain(-4));
    RunPendingEvents();
    auto form = Open();
    auto* sonvexa = Child<ImageToggleButton>(*form, "btnSonvexa");
    auto* mute = Child<ImageToggleButton>(*form, "btnMute");
    // Both objects loaded: the telephone's Sonvexa and the output's volume are shown.
    ASSERT_TRUE(Until([&] {
        return sonvexa->text() == "On" &&
               Child<ValueDisplay>(*form, "dspVolume")->Text() == "-4 dB";
    })) << "the unit's values never reached the form";
    EXPECT_FALSE(mute->Down());
    // Reads the telephone receiver directly, so the button's look and the unit's state are checked
    // independently.
    const auto sonvexaOfUnit = [&] {
        EOnOffToggle value = TGL_TOGGLE;
        check(telcoRx_.get_Sonvexa(&value));
        return value;
    };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        sonvexa->click();
        // The unit is checked first, then pending events are let in, and only then must the
        // button's text and position agree.
        EXPECT_TRUE(Until([&] { return sonvexaOfUnit() == (on ? TGL_ON : TGL_OFF); }));
        RunPendingEvents();
        EXPECT_EQ(sonvexa->text(), on ? "On" : "Off");
        EXPECT_EQ(sonvexa->Down(), on);
    }
    mute->click();
    // Mute belongs to the output and not to the telephone receiver, so it is read back from there.
    EXPECT_TRUE(Until([&] {
        EOnOffToggle value = TGL_TOGGLE;
        check(output_.get_Mute(&value));
        return value == TGL_ON;
    }));
    RunPendingEvents();
    EXPECT_TRUE(mute->Down());
    form->reject();
}

}  // namespace
}  // namespace dialogs::test
