/*
 * Shows a real status bar, feeds it units and checks what it paints, by reading pixels from a
 * picture of it, along with its texts and the places of its cells. The bar reads a unit when one
 * of its update methods is called, so a test reports a change on the scripted link, lets it arrive
 * with `Settle()`, calls the update and then looks. Unit types are passed as numbers: 13 gives the
 * Q45 layout, 2 the Q47 layout and 0 hides the microphone panel. Timed behaviour runs on a manual
 * clock, where due timers fire when `FireDue` is called.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "platform/com/ComObject.h"
#include "platform/com/ObjectRoot.h"
#include "platform/testing/TimeRuns.h"
#include "platform/widgets/testing/LayoutAudit.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ClockTimer.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/main/MainStatusBar.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/InProcessServer.h"

// The status bar as a user sees it: the colour at the centre of each LED, the texts
// and where the microphone cells sit, on units of the in-process server.
namespace shell {
namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;
using client::check;

// Pixels are compared exactly, so the centre of a lit LED has to show the pure colour, without
// shading or a highlight over it.
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kGreen(0, 255, 0);
// An LED that is out shows a dark shade of its colour.
const QColor kRedOut(63, 0, 0);
// 63 is a quarter of 255, rounded down. Tests use the shade to tell an LED that is out from one
// that is lit in the same colour.
const QColor kGreenOut(0, 63, 0);

// Colours are compared as text so that a failed check prints its numbers, such as "(63, 0, 0)" for
// kRedOut. Alpha is left out of the comparison.
std::string describe(const QColor& colour) {
    return "(" + std::to_string(colour.red()) + ", " + std::to_string(colour.green()) + ", " +
           std::to_string(colour.blue()) + ")";
}

class StatusBarTest : public ::testing::Test {
  protected:
    StatusBarTest() {
        testing::application();
        // The width matters to the tests that look at a fixed place or at the room for texts, and
        // the bar must be shown because `isVisible` is false for every child of a hidden window.
        bar_.resize(978, 34);
        bar_.show();
    }

    // The colour a user sees at the centre of `widget`.
    std::string pixelAt(const QWidget* widget) {
        // The whole bar is painted, not the widget alone, so something lying over the LED shows up
        // in the result. The centre is therefore translated into the bar's coordinates first.
        const QImage image = bar_.grab().toImage();
        return describe(image.pixelColor(widget->mapTo(&bar_, widget->rect().center())));
    }
    // `n` is the microphone's number, counted from 1.
    std::string micPixel(int n) { return pixelAt(bar_.micLed(n)); }

    // A unit connected through a link of `type`.
    testing_support::InProcessServer::Unit connectedQ45(EVTConnectionType type,
                                                        const std::u16string& address) {
        // Made without a connection, so that type and address can be set before the unit connects.
        auto q45 = server_.CreateQ45(false);
        ITANDUQ45Proxy unit(q45.object);
        check(unit.put_ConnectionType(type));
        check(unit.put_ConnectionString(address));
        check(unit.AsyncConnect());
        // `AsyncConnect` returns before the link is up, so each round lets the link pass on what
        // is pending and then asks again. After 50 rounds the unit is returned as it is, and a
        // caller that expects "(TCP)" then fails on its label instead of hanging here.
        for (int round = 0; round < 50; ++round) {
            q45.link->Settle();
            VariantBool comm;
            check(unit.get_HasComm(&comm));
            if (comm.isTrue()) break;
        }
        return q45;
    }

    // The order counts: the clock is installed before the executor and the server are built, and
    // the server needs the executor's handle. Destruction runs backwards, with the bar going
    // first.
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    MainStatusBar bar_;
};

TEST_F(StatusBarTest, StartsOfflineWithTheCommunicationLedRedAndLit) {
    // Handed to the bar, which becomes its parent and so deletes it: the test must not.
    auto* errorLog = new QToolButton;
    MainStatusBar bar(errorLog);
    bar.resize(978, 34);
    bar.show();
    EXPECT_EQ(errorLog->parentWidget(), &bar);
    // Both positions are translated into the bar's coordinates, since the two widgets need not
    // share a parent.
    EXPECT_LT(errorLog->mapTo(&bar, QPoint()).x(), bar.ledComm()->mapTo(&bar, QPoint()).x());

    EXPECT_EQ(pixelAt(bar_.ledComm()), describe(kRed));
    EXPECT_EQ(bar_.lblConnType()->text(), "(Offline)");
    EXPECT_FALSE(bar_.lblLastPreset()->isVisible());
    EXPECT_FALSE(bar_.muteGatingPanel()->isVisible()) << "hidden until a unit is open";
    // The bar's own colour at its right end, where nothing sits, and white text.
    const QImage image = bar_.grab().toImage();
    // For the 978 by 34 bar this is the pixel at x = 975, y = 17.
    EXPECT_EQ(describe(image.pixelColor(bar_.width() - 3, bar_.height() / 2)),
              describe(QColor(107, 130, 153)));
    EXPECT_EQ(bar_.lblConnType()->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST_F(StatusBarTest, TheCommunicationLedShowsEachColourLit) {
    // Red comes last because the bar already starts red: in this order each of the three is a real
    // change.
    for (const auto& [colour, seen] :
         {std::pair{LedColour::Yellow, kYellow}, std::pair{LedColour::Green, kGreen},
          std::pair{LedColour::Red, kRed}}) {
        bar_.setCommLed(colour);
        EXPECT_EQ(pixelAt(bar_.ledComm()), describe(seen));
    }
}

TEST_F(StatusBarTest, TheConnectionLabelNamesTheLinkOfAConnectedUnit) {
    // An empty Unit stands for no unit open, and must read as offline without a call on it.
    bar_.updateConnectionLabel(MainStatusBar::Unit());
    EXPECT_EQ(bar_.lblConnType()->text(), "(Offline)");

    const struct {
        EVTConnectionType type;
        std::u16string address;
        const char* label;
    } cases[] = {
        {CONN_TCP, u"10.1.2.3:23", "(TCP)"},
        {CONN_SERIAL, u"COM1", "(RS-232)"},
        {CONN_USB, u"/dev/vantorel/unit0", "(USB)"},
    };
    // The three units differ in connection type and address alone, so the label has to come from
    // the type that the unit itself reports.
    for (const auto& c : cases) {
        auto q45 = connectedQ45(c.type, c.address);
        ITANDUQ45Proxy unit(q45.object);
        bar_.updateConnectionLabel(unit);
        EXPECT_EQ(bar_.lblConnType()->text(), c.label);
    }

    // A document without a link reads offline whatever its link would be.
    auto document = server_.CreateQ45(false);
    // The type is set to USB but the unit never connects, so the label may not go by the type
    // alone.
    ITANDUQ45Proxy unit(document.object);
    check(unit.put_ConnectionType(CONN_USB));
    bar_.updateConnectionLabel(unit);
    EXPECT_EQ(bar_.lblConnType()->text(), "(Offline)");
}

TEST_F(StatusBarTest, TheQ47LayoutCountsEachPodsMicrophonesInOneRow) {
    bar_.layoutMuteGatingPanel(2);
    ASSERT_TRUE(bar_.muteGatingPanel()->isVisible());
    // `isHidden` asks whether the cell itself was hidden, whereas `isVisible` would also be false
    // if just the panel around it were.
    for (int n = 10; n <= 16; ++n) EXPECT_TRUE(bar_.micCell(n)->isHidden()) << n;
    const char* captions[] = {"1", "2", "3", "1", "2", "3", "1", "2", "3"};
    for (int n = 1; n <= 9; ++n) {
        EXPECT_TRUE(bar_.micCell(n)->isVisible()) << n;
        // The captions begin again in each pod while the cell numbers run on: cell 4 is the first
        // of pod B and reads "1".
        EXPECT_EQ(bar_.micLabel(n)->text(), captions[n - 1]) << n;
        EXPECT_EQ(bar_.micCell(n)->y(), bar_.micCell(1)->y()) << n;
    }
    // Each pod's label, then its three cells, 3 pixels apart.
    const char* pods[] = {"A-", "B-", "C-"};
    for (int pod = 0; pod < 3; ++pod) {
        QLabel* label = bar_.podLabel(pod);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), pods[pod]);
        // The first cell of a pod is `pod * 3 + 1`: pods 0, 1 and 2 begin at cells 1, 4 and 7.
        QWidget* first = bar_.micCell(pod * 3 + 1);
        // `right()` of a QRect is its last pixel inside, hence the + 1. A label at x = 10 that is
        // 20 wide ends at 29, so with a gap of 3 the cell starts at 33.
        EXPECT_EQ(first->x(), label->geometry().right() + 1 + MainStatusBar::kCellGap);
        for (int n = pod * 3 + 2; n <= pod * 3 + 3; ++n) {
            EXPECT_EQ(bar_.micCell(n)->x(),
                      bar_.micCell(n - 1)->geometry().right() + 1 + MainStatusBar::kCellGap);
        }
    }
    EXPECT_EQ(bar_.podLabel(0)->x(), bar_.firstCellX());
    // The tag holds the running number and not the caption: this cell reads "1" but is tagged 4.
    EXPECT_EQ(bar_.micLed(4)->property("tag").toInt(), 4);
    EXPECT_EQ(bar_.micCell(4)->property("tag").toInt(), 4);

    // Back to the Q45: two rows of eight from x = 85, captions 1 to 16, no pods.
    bar_.layoutMuteGatingPanel(13);
    // Changing the layout on the same bar must also undo the former one: pod labels go, cells 10
    // to 16 come back and the captions run on again.
    for (int pod = 0; pod < 3; ++pod) EXPECT_TRUE(bar_.podLabel(pod)->isHidden());
    for (int n = 1; n <= 16; ++n) {
        EXPECT_TRUE(bar_.micCell(n)->isVisible()) << n;
        EXPECT_EQ(bar_.micLabel(n)->text(), QString::number(n)) << n;
        // The first cell of the row that `n` is in: cell 12, for example, is compared with cell 9.
        QWidget* start = bar_.micCell(n <= 8 ? 1 : 9);
        EXPECT_EQ(bar_.micCell(n)->y(), start->y()) << n;
        if (n == 1 || n == 9) {
            EXPECT_EQ(bar_.micCell(n)->x(), bar_.firstCellX()) << n;
        } else {
            EXPECT_EQ(bar_.micCell(n)->x(),
                      bar_.micCell(n - 1)->geometry().right() + 1 + MainStatusBar::kCellGap)
                << n;
        }
    }
    // The lower row has to start below the last pixel of the upper one, so that the two do not
    // overlap.
    EXPECT_GE(bar_.micCell(9)->y(), bar_.micCell(1)->geometry().bottom() + 1);
    EXPECT_TRUE(bar_.muteGatingPanel()->geometry().contains(
        bar_.micCell(16)->mapTo(&bar_, bar_.micCell(16)->rect().bottomRight())));

    bar_.layoutMuteGatingPanel(0);
    EXPECT_FALSE(bar_.muteGatingPanel()->isVisible());
}

// Every text of the bar at a readable size and inside its widget, nothing over anything
// else, for each layout of the microphone panel.
TEST_F(StatusBarTest, EveryTextIsReadableAndHasRoomInEachPanelLayout) {
    for (const auto& [type, name] : {std::pair{13, "Q45"}, std::pair{2, "Q47"}}) {
        bar_.layoutMuteGatingPanel(type);
        bar_.setLastPresetVisible(true);
        // A layout change is posted as an event, and no event loop runs here. Sending it now gives
        // the widgets their final places before they are measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString where = QStringLiteral("status bar, ") + QString::fromLatin1(name);
        platform::widgets::testing::SavePicture(where, bar_);
        // The faults are joined into one text and compared with an empty one, so a failure prints
        // each of them.
        EXPECT_EQ(platform::widgets::testing::LayoutFaults(where, bar_).join(u'\n').toStdString(),
                  "");
        EXPECT_EQ(bar_.muteGatingLabel()->font(), bar_.font()) << name;
    }
}

TEST_F(StatusBarTest, AMutedMicrophoneIsRedAndLitEvenWithItsGateOpen) {
    auto q47 = server_.CreateQ47();
    ITANDUQ47Proxy unit(q47.object);
    bar_.layoutMuteGatingPanel(2);
    // Bit 0 is microphone 1, so bits 1, 2 and 8 open the gates of 2, 3 and 9.
    q47.link->ReportGates(0b1'0000'0110);  // microphones 2, 3 and 9
    // Microphone 3 is muted with its gate open and microphone 4 with its gate closed. Both must
    // look the same, as a mute takes precedence over the gate.
    q47.link->ReportMute(3, GRP_MIC, true);
    q47.link->ReportMute(4, GRP_MIC, true);
    ASSERT_TRUE(q47.link->Settle());

    bar_.updateMuteGatingLeds(unit, 2);
    EXPECT_EQ(micPixel(1), describe(kRedOut)) << "gate closed";
    EXPECT_EQ(micPixel(2), describe(kGreen)) << "gate open";
    EXPECT_EQ(micPixel(3), describe(kRed)) << "muted with its gate open";
    EXPECT_EQ(micPixel(4), describe(kRed)) << "muted";
    EXPECT_EQ(micPixel(9), describe(kGreen));

    bar_.resetMicLeds();
    // Includes microphones 3 and 4, which are still muted in the unit: a reset puts the LEDs out
    // without reading it.
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(micPixel(n), describe(kRedOut)) << n;
}

TEST_F(StatusBarTest, AQ45UpdatesTheMicrophonesItHasAndLeavesTheOthers) {
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    bar_.layoutMuteGatingPanel(13);

    // With the expander all sixteen follow their gates.
    check(unit.put_CorvadaM4XPresent(platform::com::VARIANT_TRUE));
    // Starts at 0, so the check below passes only if the unit really wrote its count. It makes
    // sure that the expander took effect before the LEDs are judged.
    std::int16_t mics = 0;
    check(unit.get_ChannelCount(GRP_MIC, &mics));
    ASSERT_EQ(mics, 16);
    q45.link->ReportGates(0xFFFF);
    ASSERT_TRUE(q45.link->Settle());
    bar_.updateMuteGatingLeds(unit, 13);
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(micPixel(n), describe(kGreen)) << n;

    // Without it the unit has eight: LEDs 9 to 16 keep what they showed.
    check(unit.put_CorvadaM4XPresent(platform::com::VARIANT_FALSE));
    // Closes all the gates, including 9 to 16. If the update still touched those LEDs they would
    // turn dark red, so their green shows that they were left alone.
    q45.link->ReportGates(0);
    ASSERT_TRUE(q45.link->Settle());
    bar_.updateMuteGatingLeds(unit, 13);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(micPixel(n), describe(kRedOut)) << n;
    for (int n = 9; n <= 16; ++n) EXPECT_EQ(micPixel(n), describe(kGreen)) << n;

    // No unit, nothing read.
    bar_.updateMuteGatingLeds(MainStatusBar::Unit(), 13);
    // Still the green from before: an update without a unit leaves the LEDs as they are.
    EXPECT_EQ(micPixel(16), describe(kGreen));
}

// A unit that counts sixteen microphones without the expander, which the server here
// never does (its count follows the expander): every gate open, every microphone read
// recorded.
class SixteenMicUnit : public platform::com::ObjectRoot, public platform::com::IDispatch {
  public:
    using Interfaces = platform::com::InterfaceList<platform::com::IDispatch>;

    // Answers the reads the bar makes while it updates its LEDs, each arriving as a property
    // number with its arguments. The same object plays both the unit and each of its microphones.
    platform::com::HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind,
                                  std::span<platform::com::Variant> args,
                                  platform::com::Variant* result) override {
        using platform::com::Variant;
        // The microphone number is the first argument. A missing one, or one of another type,
        // gives 0, which would show up in `gatesRead` as a number that no microphone has.
        const auto index = [&] {
            const std::int16_t* n = args.empty() ? nullptr : args[0].getIf<std::int16_t>();
            return n != nullptr ? *n : std::int16_t{0};
        };
        switch (id) {
            case 86:  // ChannelCount
                *result = Variant(std::int16_t{16});
                return platform::com::S_OK;
            case 122:  // CorvadaM4XPresent
                *result = Variant(platform::com::VARIANT_FALSE);
                return platform::com::S_OK;
            case 108:  // GateStatus
                // Noted in the order of the calls, once per read, so a test can tell which
                // microphones were asked for and whether one was asked for twice.
                gatesRead.push_back(index());
                *result = Variant(platform::com::VARIANT_TRUE);
                return platform::com::S_OK;
            // Hands out this same object as the microphone, so the Mute read that follows comes
            // back here as number 5.
            case 134:  // TANDUMic: a microphone that is not muted (Mute is TGL_OFF)
                *result = Variant(static_cast<platform::com::IDispatch*>(this));
                return platform::com::S_OK;
            case 5:  // the microphone's Mute
                *result = Variant(TGL_OFF);
                return platform::com::S_OK;
            // A read that is not listed above fails, so a bar that needs another property needs
            // another case here.
            default:
                return platform::com::E_NOTIMPL;
        }
    }
    std::vector<int> gatesRead;
};

TEST_F(StatusBarTest, AQ45CountingSixteenWithoutTheExpanderUpdatesLedsOneToEightOnly) {
    platform::com::ComPtr<platform::com::ComObject<SixteenMicUnit>> object;
    ASSERT_EQ(platform::com::ComObject<SixteenMicUnit>::create(&object), platform::com::S_OK);
    const MainStatusBar::Unit unit(platform::com::ComPtr<platform::com::IDispatch>(
        static_cast<platform::com::IDispatch*>(object.get())));
    bar_.layoutMuteGatingPanel(13);

    bar_.updateMuteGatingLeds(unit, 13);
    // The unit counts sixteen, yet only eight are read: for a Q45 without the expander, the
    // missing expander limits the reads and not the count.
    EXPECT_EQ(object->gatesRead, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(micPixel(n), describe(kGreen)) << n;
    // These show the state that the layout gave them, as no update reached them.
    for (int n = 9; n <= 16; ++n) EXPECT_EQ(micPixel(n), describe(kRedOut)) << n;

    // A Q47 takes the count as it is.
    object->gatesRead.clear();
    // The unit is the same and the panel still has the Q45 layout, so the type number passed here
    // is what lifts the limit of eight.
    bar_.updateMuteGatingLeds(unit, 2);
    EXPECT_EQ(object->gatesRead.size(), 16u);
}

TEST_F(StatusBarTest, TheLastPresetReadsItsNameOrItsNumber) {
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    bar_.setLastPresetVisible(true);
    bar_.updateLastPresetLabel(unit, 13);
    EXPECT_EQ(bar_.lblLastPreset()->text(), "Last Preset: ") << "none recalled yet";

    check(unit.RecallPreset(2));
    ASSERT_TRUE(q45.link->Settle());
    bar_.updateLastPresetLabel(unit, 13);
    // A preset that was not renamed already has a name, made from its number. Preset 3 is renamed
    // below to show that the label follows the unit.
    EXPECT_EQ(bar_.lblLastPreset()->text(), "Last Preset: Preset 2");
    EXPECT_TRUE(bar_.lblLastPreset()->isVisible());

    ITANDUPresetProxy preset;
    check(unit.get_TANDUPreset(3, &preset));
    {
        // The preset goes to the unit after a pause on the clock: time runs on until the
        // put has returned, however late its pause begins.
        platform::testing::whileTimeRuns(clock_, clock_.waiterCount(), 1s,
                                         [&] { check(preset.put_Name(u"Lecture")); });
    }
    check(unit.RecallPreset(3));
    ASSERT_TRUE(q45.link->Settle());
    bar_.updateLastPresetLabel(unit, 13);
    EXPECT_EQ(bar_.lblLastPreset()->text(), "Last Preset: Lecture");

    // A Q47 has no presets: the label is hidden and reads no number.
    auto q47 = server_.CreateQ47();
    bar_.setLastPresetVisible(false);
    // The label still holds "Last Preset: Lecture" from the Q45, so this also shows that an old
    // name does not stay behind.
    bar_.updateLastPresetLabel(ITANDUQ47Proxy(q47.object), 2);
    EXPECT_FALSE(bar_.lblLastPreset()->isVisible());
    EXPECT_EQ(bar_.lblLastPreset()->text(), "Last Preset: ");
}

TEST_F(StatusBarTest, TheTelephoneLedFollowsCallsAndRings) {
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    // Starts at the other mode, so that the check below cannot pass unless the unit really wrote
    // its answer.
    ETCCtrlMode mode = TCCTRLMODE_USB;
    check(unit.get_TCCtrlMode(&mode));
    ASSERT_EQ(mode, TCCTRLMODE_TELCO);

    // The number is the kind of event: 1 lights the LED green and 0 red whatever the ring does,
    // while 2 has the bar read the ring cycle from the unit.
    bar_.setCallState(unit, 1);
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kGreen));
    bar_.setCallState(unit, 0);
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kRed));

    // A ring cycle lights it green; its end puts it out, and 5 s later it is red.
    q45.link->ReportRingCycle(RC_BEGIN);
    ASSERT_TRUE(q45.link->Settle());
    bar_.setCallState(unit, 2);
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kGreen));
    // The timer serves the wait after a ring has ended, so it must not run while the ring goes on.
    EXPECT_FALSE(bar_.ringTimer().isActive());

    q45.link->ReportRingCycle(RC_STOP);
    ASSERT_TRUE(q45.link->Settle());
    bar_.setCallState(unit, 2);
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kGreenOut));
    // One millisecond short of the 5 s, and then the last one, so the check pins the limit
    // exactly. Moving the clock alone fires nothing: `FireDue` must follow each time.
    clock_.advance(4999ms);
    controls::ClockTimer::FireDue();
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kGreenOut));
    clock_.advance(1ms);
    controls::ClockTimer::FireDue();
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kRed));
    // It fires once and stops; otherwise the LED would be set to red again every 5 s.
    EXPECT_FALSE(bar_.ringTimer().isActive());

    // The next ring within the 5 s keeps it green.
    bar_.setCallState(unit, 2);
    clock_.advance(3s);
    q45.link->ReportRingCycle(RC_BEGIN);
    ASSERT_TRUE(q45.link->Settle());
    bar_.setCallState(unit, 2);
    // Now 8 s after the wait began. Had the new ring not cancelled it, the LED would have turned
    // red.
    clock_.advance(5s);
    controls::ClockTimer::FireDue();
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kGreen));
}

TEST_F(StatusBarTest, UnderUsbControlTheRingComesFromTheUsbInput) {
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    check(unit.put_TCCtrlMode(TCCTRLMODE_USB));
    ITANDUUsbInProxy usbIn;
    check(unit.get_TANDUUsbIn(1, &usbIn));
    // The proxy must hold an object before the ring cycle is read through it further down.
    ASSERT_TRUE(usbIn);

    // The telephone rings but the USB input does not: the LED waits to turn red.
    q45.link->ReportRingCycle(RC_BEGIN);
    ASSERT_TRUE(q45.link->Settle());
    bar_.setCallState(unit, 2);
    // The same picture as after a ring that has ended: with the USB input silent, the bar puts the
    // LED out and starts its wait.
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kGreenOut));
    EXPECT_TRUE(bar_.ringTimer().isActive());

    constexpr std::uint16_t kUsbRing = 133;
    q45.link->Report(kUsbRing, 1, GRP_USB_IN, RC_BEGIN);
    ASSERT_TRUE(q45.link->Settle());
    // Starts at the stop value and is read back, so a report that did not reach the unit fails
    // here and is not blamed on the bar.
    ERingCycle cycle = RC_STOP;
    check(usbIn.get_RingCycle(&cycle));
    ASSERT_EQ(cycle, RC_BEGIN);
    bar_.setCallState(unit, 2);
    EXPECT_EQ(pixelAt(bar_.ledCallState()), describe(kGreen));
    // The ring on the USB input also cancels the wait that the silent input had started.
    EXPECT_FALSE(bar_.ringTimer().isActive());
}

}  // namespace
}  // namespace shell
