/*
 * Feeds the text commands of the view's movie to a MovieCommandHandler and checks which dialog
 * opens, what the window parts are told and what changes on the unit. The fixture opens units on
 * an in-process server, and the recording launcher, parts and presenter note what reaches them as
 * text that the tests compare. The handler asks for the unit, its type and the window's state
 * through callbacks, so a test steers it by assigning the fixture's members. Tests that wait for a
 * property change to come back to the window start a life cycle first, then write, run the pending
 * events and count the calls.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/dialogs/shared/tests/RecordingLauncher.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/MeterEnableList.h"
#include "program/main/MovieCommandHandler.h"
#include "program/main/SystemViewCommands.h"
#include "program/main/UnitLifeCycle.h"
#include "program/main/tests/RecordingParts.h"
#include "program/main/tests/UseRecordedParts.h"
#include "program/shell/tests/RecordingMovie.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace shell::test {
namespace {

using dialogs::test::RecordingLauncher;

using namespace TANDUServeLib;
using namespace std::chrono_literals;
using client::check;
using testing_support::InProcessServer;
using testing_support::RunPendingEvents;
using Unit = ITANDUUnitObjProxy;

constexpr platform::com::VariantBool kTrue = platform::com::VARIANT_TRUE;
constexpr platform::com::VariantBool kFalse = platform::com::VARIANT_FALSE;

// One joined string makes a failed comparison print the calls in order. An empty list becomes "",
// which is what the tests compare with when nothing may have happened.
std::string Lines(const QStringList& texts) {
    return texts.join(QStringLiteral(" ; ")).toStdString();
}

// The group and the channel number together name the label, so line input 2 and microphone 2 are
// different entries. A failed lookup is raised by check rather than read as an empty label.
QString Label(const Unit& unit, EGroup group, int channel) {
    platform::UString label;
    check(unit.get_ChildLookup(group, static_cast<std::int16_t>(channel), &label));
    return QString::fromStdU16String(label);
}

// The property is passed as a pointer to its getter, so one helper reads the box flag and the M4X
// flag alike.
bool Bool(platform::com::HRESULT (ITANDUUnitObjProxy::*getter)(platform::com::VariantBool*) const,
          const Unit& unit) {
    platform::com::VariantBool value{};
    check((unit.*getter)(&value));
    return value.isTrue();
}

// The handler on the in-process server's units, with a recording launcher, recorded
// window parts, a scripted presenter and its own error log. The unit, its type and the
// window's state are what the test sets.
class MovieCommandHandlerTest : public ::testing::Test {
  protected:
    // Dependencies() runs while the fixture is still being built. It takes the addresses of the
    // launcher, parts, presenter and log, which works because they are declared, and so
    // constructed, before handler_.
    MovieCommandHandlerTest() : handler_(Dependencies()) {}

    MovieCommandHandler::Dependencies Dependencies() {
        MovieCommandHandler::Dependencies deps;
        // These three callbacks read the members at the time of the call. A test may therefore
        // replace unit_ or change state_ after the handler was built and the next command sees it.
        deps.unit = [this] { return unit_; };
        deps.unitType = [this] { return type_; };
        deps.unitState = [this] { return state_; };
        deps.launcher = &launcher_.launcher;
        deps.parts = &parts_;
        deps.presenter = &presenter_;
        deps.log = &log_;
        deps.debugOutput = [this](const QString& line) { debug_ << line; };
        deps.dragDrop = [this](const QString& target) { drops_ << target; };
        return deps;
    }

    // A unit of the model (2 or 13), connected (every object read) or a document.
    Unit Open(int type, bool connected = true) {
        // A type other than ID_TANDUQ47 makes a Q45. state_ is not touched here, so a document
        // opened with connected false still counts as Online until the test says otherwise.
        const InProcessServer::Unit made =
            type == ID_TANDUQ47 ? server_.CreateQ47(connected) : server_.CreateQ45(connected);
        // The link belongs to this unit and is what RunPendingEvents needs later. Opening another
        // unit replaces link, unit and type together, so they keep describing the same unit.
        link_ = made.link;
        unit_ = Unit(made.object);
        type_ = type;
        return unit_;
    }

    // What one button opened, the launcher's record cleared first.
    QStringList Click(const QString& name) {
        // Only launcher calls are returned. A button that works through the window parts, such as
        // the dialer's, gives an empty list here and has to be looked for in parts_.calls.
        launcher_.calls.clear();
        handler_.FSCommand(QStringLiteral("click"), name);
        return launcher_.calls;
    }

    // The window's life cycle holds the unit (connected) and answers its data changes
    // as the window does.
    void StartLifeCycle(int type) {
        // The life cycle creates its unit through Open, which also sets unit_, type_ and link_.
        // The handler and the life cycle thus share one object, and the last assertion below
        // checks that.
        UnitLifeCycle::Dependencies deps;
        deps.createUnit = [this](eObjectType made) { return Open(made); };
        UseRecordedParts(deps, presenter_, clock_, movie_, parts_, log_, meters_);
        // Posted work is dropped and not run, so a test built on this helper cannot rely on
        // anything the life cycle defers this way.
        deps.post = [](std::function<void()>) {};
        life_ = std::make_unique<UnitLifeCycle>(deps);
        ASSERT_TRUE(life_->OpenUnitOfType(type)) << Boxes();
        ASSERT_EQ(life_->currentUnit().dispatch(), unit_.dispatch());
    }

    // Streamed into the assertions so that an unexpected message box shows its caption and text in
    // the failure.
    std::string Boxes() const {
        std::string text;
        for (const auto& box : presenter_.boxes)
            text += (box.caption + ": " + box.text + "\n").toStdString();
        return text;
    }

    // The order of the members matters, as they are built from top to bottom and destroyed in
    // reverse. The clock comes before the scope that installs it, the executor before the server
    // that runs on it, and the handler after what it points to. life_ is last, so it goes first,
    // while the parts, movie and meters it was wired to still exist.
    platform::ManualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    std::shared_ptr<testing_support::ScriptedLink> link_;
    ScriptedPresenter presenter_;
    RecordingParts parts_;
    RecordingLauncher launcher_;
    ErrorLog log_;
    QStringList debug_;
    QStringList drops_;
    Unit unit_;
    int type_ = 0;
    // Online by default, so a test that says nothing about the state gets a handler that accepts
    // commands.
    UnitState state_ = UnitState::Online;
    MovieCommandHandler handler_;
    RecordingMovie movie_;
    MeterEnableList meters_;
    std::unique_ptr<UnitLifeCycle> life_;
};

// ---- buttons ----

struct ButtonCase {
    const char* what;
    // The unit type as a number, 2 for a Q47 and 13 for a Q45, handed straight to Open.
    int model;
    // False opens the unit as a document.
    bool connected;
    // Sets the properties the button's condition depends on. Left empty, the unit stays as the
    // server made it.
    std::function<void(const Unit&)> prepare;
    const char* button;
    // The launcher calls expected, with their arguments. An empty list means the button must open
    // nothing.
    QStringList opens;
};

TEST_F(MovieCommandHandlerTest, EachButtonOpensItsDialogOnlyWhenItsConditionHolds) {
    // The returned function copies both pod types, so it stays valid after this helper has
    // returned and the table is walked. Pod 1 is the A of the button names and pod 2 the B.
    auto pods = [](EPodType a, EPodType b) {
        return [=](const Unit& unit) {
            check(unit.put_PodType(1, a));
            check(unit.put_PodType(2, b));
        };
    };
    // Box and telephone mode are set together because btnTelephone depends on the pair, not on
    // either one alone.
    auto box = [](bool present, ETelcoMode mode) {
        return [=](const Unit& unit) {
            check(unit.put_UsbBobPresent(present ? kTrue : kFalse));
            check(unit.put_TelcoMode(mode));
        };
    };
    auto m4x = [](bool present) {
        return
            [=](const Unit& unit) { check(unit.put_CorvadaM4XPresent(present ? kTrue : kFalse)); };
    };
    // An empty std::function throws when called, which is why the loop tests prepare before using
    // it.
    const std::function<void(const Unit&)> none;
    // Many rows come in groups that differ in one condition. In headset mode btnTelephone opens
    // nothing with the box present, but opens its dialog once the box is absent or the mode is
    // DAA, while btnTelcos opens the same dialog even in headset mode with the box. For the pods,
    // "Mixer|A|2" opens the modal dialog for pod 1 when that pod is a BOB and nothing when it is a
    // POD.
    const std::vector<ButtonCase> cases = {
        {"mixer of a Q47", 2, true, none, "btnMixerConsole", {"ShowAudioMixer"}},
        {"matrix of a Q45", 13, true, none, "btnMixerConsole", {"ShowMatrix"}},
        {"network", 13, false, none, "btnNetwork", {"ShowNetworkSettings"}},
        {"camera online", 13, true, none, "btnCameraControls", {"ShowCameraControls"}},
        {"camera of a document", 13, false, none, "btnCameraControls", {}},
        {"loudspeaker", 2, false, none, "btnLoudSpeaker", {"ShowLoudspeaker"}},
        {"telephone in headset mode with the box",
         2,
         true,
         box(true, TELCO_MODE_HEADSET),
         "btnTelephone",
         {}},
        {"telephone in headset mode without the box",
         2,
         true,
         box(false, TELCO_MODE_HEADSET),
         "btnTelephone",
         {"ShowTelephoneSettings"}},
        {"telephone on the line with the box",
         2,
         true,
         box(true, TELCO_MODE_DAA),
         "btnTelephone",
         {"ShowTelephoneSettings"}},
        {"line input", 2, false, none, "btnLineInput", {"ShowInput 2 Line Input"}},
        {"record input", 2, false, none, "btnRecordInput", {"ShowInput 1 Playback"}},
        {"line output", 2, false, none, "btnLineOutput", {"ShowOutput 2 Line Output"}},
        {"record output", 2, false, none, "btnRecordOutput", {"ShowOutput 1 Record"}},
        {"microphones", 13, false, none, "btnMics", {"ShowMicSettings 1"}},
        {"M4X microphones without the M4X", 13, false, m4x(false), "btnCorvadaM4XMics", {}},
        {"M4X microphones with the M4X",
         13,
         false,
         m4x(true),
         "btnCorvadaM4XMics",
         {"ShowMicSettings 9"}},
        {"inputs", 13, false, none, "btnInputs", {"ShowInputSettings"}},
        {"outputs", 13, false, none, "btnOutputs", {"ShowOutputSettings"}},
        {"telephones",
         13,
         false,
         box(true, TELCO_MODE_HEADSET),
         "btnTelcos",
         {"ShowTelephoneSettings"}},
        {"processing", 13, false, none, "btnProcessing", {"ShowProcessing"}},
        {"presets", 13, false, none, "btnPresets", {"ShowPresets"}},
        {"box without the box", 13, false, box(false, TELCO_MODE_DAA), "btnUSB", {}},
        {"box with the box", 13, false, box(true, TELCO_MODE_DAA), "btnUSB", {"ShowHeadsetUSBBOB"}},
        {"a box pod",
         2,
         false,
         pods(POD_TYPE_BOB, POD_TYPE_POD),
         "Mixer|A|2",
         {"ShowTANDUMicSettingsModal 1"}},
        {"a box pod's button on a microphone pod",
         2,
         false,
         pods(POD_TYPE_POD, POD_TYPE_POD),
         "Mixer|A|2",
         {}},
        {"a microphone pod",
         2,
         false,
         pods(POD_TYPE_BOB, POD_TYPE_POD),
         "Mixer|B|1",
         {"ShowTANDUMicSettings 2"}},
        {"a microphone pod's button on a box pod",
         2,
         false,
         pods(POD_TYPE_POD, POD_TYPE_BOB),
         "Mixer|B|1",
         {}},
        {"the box's pod with the box",
         2,
         false,
         box(true, TELCO_MODE_DAA),
         "Mixer|D|1",
         {"ShowHeadsetUSB"}},
        {"the box's pod without the box", 2, false, box(false, TELCO_MODE_DAA), "Mixer|D|1", {}},
        {"a button the view does not have", 2, false, none, "btnNothing", {}},
        {"a button in another case", 2, false, none, "btnmixerconsole", {}},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new unit for each row keeps the properties of one row out of the next. state_ stays
        // Online throughout, so the camera button's silence on a document comes from the unit
        // itself and not from the window's state.
        const Unit unit = Open(c.model, c.connected);
        if (c.prepare) c.prepare(unit);
        EXPECT_EQ(Lines(Click(QString::fromLatin1(c.button))), Lines(c.opens));
        EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
    }
}

TEST_F(MovieCommandHandlerTest, EveryButtonIsIgnoredWhileThereIsNoUnitOrItsConnectionChanges) {
    // Connected, because the camera button opens nothing on a document.
    const Unit unit = Open(ID_TANDUQ47);
    check(unit.put_PodType(1, POD_TYPE_POD));
    check(unit.put_PodType(2, POD_TYPE_BOB));
    check(unit.put_UsbBobPresent(kTrue));
    // The setup meets the condition of each button listed below: pod A is a POD for "Mixer|A|1",
    // pod B a BOB for "Mixer|B|2", and the box is present for btnUSB and "Mixer|D|1". The mode
    // must be DAA, since headset mode with the box would silence btnTelephone.
    check(unit.put_TelcoMode(TELCO_MODE_DAA));
    const QStringList buttons = {"btnMixerConsole",
                                 "btnNetwork",
                                 "btnCameraControls",
                                 "btnLoudSpeaker",
                                 "btnTelephone",
                                 "btnLineInput",
                                 "btnRecordInput",
                                 "btnLineOutput",
                                 "btnRecordOutput",
                                 "btnSwitch",
                                 "btnTabletopController",
                                 "btnMics",
                                 "btnInputs",
                                 "btnOutputs",
                                 "btnTelcos",
                                 "btnProcessing",
                                 "btnPresets",
                                 "btnUSB",
                                 "Mixer|A|1",
                                 "Mixer|B|2",
                                 "Mixer|D|1"};

    // Offline and online each button does something, so its silence below is the state's.
    for (const UnitState state : {UnitState::Offline, UnitState::Online}) {
        state_ = state;
        for (const QString& button : buttons) {
            SCOPED_TRACE(button.toStdString());
            const qsizetype mark = parts_.calls.size();
            // Some buttons act on the window parts instead of the launcher, so either record
            // counts. Click has to stand on the left: it then runs in each pass, and the size of
            // the parts' record is read after it.
            const bool opened = !Click(button).isEmpty() || parts_.calls.size() > mark;
            EXPECT_TRUE(opened);
        }
    }
    for (const UnitState state :
         {UnitState::None, UnitState::Connecting, UnitState::GoingOffline}) {
        SCOPED_TRACE(static_cast<int>(state));
        state_ = state;
        // One mark serves the whole list, since in these states no button may add a single call to
        // the parts.
        const qsizetype mark = parts_.calls.size();
        for (const QString& button : buttons)
            EXPECT_EQ(Lines(Click(button)), "") << button.toStdString();
        EXPECT_EQ(Lines(parts_.since(mark)), "");
    }
}

TEST_F(MovieCommandHandlerTest, TheDialerButtonsDockTheDialer) {
    Open(ID_TANDUQ45, false);
    state_ = UnitState::Offline;
    handler_.FSCommand(QStringLiteral("click"), QStringLiteral("btnTabletopController"));
    // The first number is the unit type and the second the view mode, where 3 is the docked
    // dialer.
    EXPECT_EQ(Lines(parts_.calls), "setViewMode 13 3");
}

// ---- labels ----

TEST_F(MovieCommandHandlerTest, ALabelOpensTheDialogOfItsGroup) {
    Open(ID_TANDUQ45, false);
    // Microphones 8 and 9 lie on either side of a step: up to 8 the dialog opens at channel 1,
    // from 9 on at channel 9, so "M|12" gives "ShowMicSettings 9". The letter U opens nothing and,
    // as the empty log after the loop shows, is not reported as an error either.
    const std::vector<std::pair<const char*, QStringList>> cases = {
        {"M|12", {"ShowMicSettings 9"}},    {"M|9", {"ShowMicSettings 9"}},
        {"M|8", {"ShowMicSettings 1"}},     {"M|3", {"ShowMicSettings 1"}},
        {"O|2", {"ShowOutputSettings"}},    {"P|1", {"ShowProcessing"}},
        {"L|1", {"ShowInputSettings"}},     {"T|1", {"ShowTelephoneSettings"}},
        {"R|1", {"ShowTelephoneSettings"}}, {"H|1", {"ShowHeadsetUSBBOB"}},
        {"N|1", {"ShowHeadsetUSBBOB"}},     {"D|1", {"ShowHeadsetUSBBOB"}},
        {"W|1", {"ShowHeadsetUSBBOB"}},     {"U|1", {}},
    };
    for (const auto& [code, opens] : cases) {
        SCOPED_TRACE(code);
        // Cleared before each code, so what remains after the loop is the record of the last row.
        // That row opens nothing, and the final check of this test relies on it: with a row that
        // opens a dialog in last place, the record would no longer be empty there.
        launcher_.calls.clear();
        handler_.FSCommand(QStringLiteral("SelectLabel"), QString::fromLatin1(code));
        EXPECT_EQ(Lines(launcher_.calls), Lines(opens));
    }
    EXPECT_TRUE(log_.lines().isEmpty());
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();

    // As the buttons, only on a unit offline or online.
    for (const UnitState state :
         {UnitState::None, UnitState::Connecting, UnitState::GoingOffline}) {
        state_ = state;
        handler_.FSCommand(QStringLiteral("SelectLabel"), QStringLiteral("O|2"));
    }
    EXPECT_EQ(Lines(launcher_.calls), "");
}

TEST_F(MovieCommandHandlerTest, ALabelWithoutANumberOpensNothingAndLogsOneLine) {
    Open(ID_TANDUQ45, false);
    // Four ways to lack a usable number: letters, nothing after the bar, a negative value and no
    // bar at all. Clearing the log in the loop makes the count of one hold for each code
    // separately.
    for (const char* code : {"M|x", "M|", "O|-1", "M"}) {
        SCOPED_TRACE(code);
        log_.clear();
        handler_.FSCommand(QStringLiteral("SelectLabel"), QString::fromLatin1(code));
        EXPECT_EQ(Lines(launcher_.calls), "");
        EXPECT_EQ(log_.lines().size(), 1);
    }
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

TEST_F(MovieCommandHandlerTest, SetLabelRenamesTheChannelToItsFirstSixteenCharacters) {
    const Unit unit = Open(ID_TANDUQ45, false);
    // The argument is group, channel and text, split at the bars. The text has 21 characters; the
    // first sixteen end inside the last word, giving "Lectern Left Wir".
    handler_.FSCommand(QStringLiteral("SetLabel"), QStringLiteral("L|2|Lectern Left Wireless"));
    EXPECT_EQ(Label(unit, GRP_LINE_INPUT, 2), "Lectern Left Wir");
    // The neighbouring channel shows that the number was used and not the whole group renamed.
    EXPECT_NE(Label(unit, GRP_LINE_INPUT, 1), "Lectern Left Wir");

    handler_.FSCommand(QStringLiteral("SetLabel"), QStringLiteral("M|3|Chair"));
    EXPECT_EQ(Label(unit, GRP_MIC, 3), "Chair");
    EXPECT_TRUE(log_.lines().isEmpty());
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

TEST_F(MovieCommandHandlerTest, SetLabelWithoutANumberChangesNothingAndLogsOneLine) {
    const Unit unit = Open(ID_TANDUQ45, false);
    // Read beforehand so the test does not depend on the name the server gives a new channel.
    const QString before = Label(unit, GRP_LINE_INPUT, 2);
    handler_.FSCommand(QStringLiteral("SetLabel"), QStringLiteral("L|x|Podium"));
    EXPECT_EQ(Label(unit, GRP_LINE_INPUT, 2), before);
    EXPECT_EQ(log_.lines().size(), 1);
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

// ---- pods and boxes ----

TEST_F(MovieCommandHandlerTest, MixerSetsThePodTypeAndThePodIconsAreSentAgain) {
    // The icons are sent again by the life cycle's answer to the unit's change, not checked on the
    // bare handler, so this test needs the life cycle running.
    StartLifeCycle(ID_TANDUQ47);
    const Unit unit = unit_;
    check(unit.put_PodType(1, POD_TYPE_POD));
    // Delivers the change made by the setup before the mark is taken. Otherwise its icon update
    // could be counted together with the one the command causes.
    RunPendingEvents(link_);

    qsizetype mark = parts_.calls.size();
    // Here Mixer is the command itself and not part of a button name: "A|2" makes pod 1 a BOB,
    // whereas a click on "Mixer|A|2" opens that pod's dialog.
    handler_.FSCommand(QStringLiteral("Mixer"), QStringLiteral("A|2"));
    // Starts at a value other than the expected one, so a read that filled in nothing would fail
    // the comparison.
    EPodType pod = POD_TYPE_NONE;
    check(unit.get_PodType(1, &pod));
    EXPECT_EQ(pod, POD_TYPE_BOB);
    RunPendingEvents(link_);
    EXPECT_EQ(parts_.since(mark).count("updatePodIcons 2"), 1) << Lines(parts_.since(mark));

    for (const bool present : {true, false}) {
        mark = parts_.calls.size();
        handler_.FSCommand(QStringLiteral("Mixer"),
                           present ? QStringLiteral("D|1") : QStringLiteral("D|0"));
        // Read before the pending events run: the property has to be set by the time the command
        // returns, while the icons are counted after the events were delivered.
        EXPECT_EQ(Bool(&ITANDUUnitObjProxy::get_UsbBobPresent, unit), present);
        RunPendingEvents(link_);
        EXPECT_EQ(parts_.since(mark).count("updatePodIcons 2"), 1) << Lines(parts_.since(mark));
    }
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

TEST_F(MovieCommandHandlerTest, TheChecksSetWhetherTheM4XAndTheBoxArePresent) {
    StartLifeCycle(ID_TANDUQ45);
    const Unit unit = unit_;
    struct Check {
        const char* command;
        const char* text;
        bool m4x;
        bool box;
    };
    // The rows build on each other. Each command changes its own flag and must leave the other as
    // the previous row left it, so setting the box in the second row expects the M4X still
    // present. The first row also expects a newly made Q45 to have no box.
    for (const Check& c :
         {Check{"SetM4XCheck", "TRUE", true, false}, Check{"SetUSBCheck", "TRUE", true, true},
          Check{"SetM4XCheck", "FALSE", false, true},
          Check{"SetUSBCheck", "FALSE", false, false}}) {
        SCOPED_TRACE(std::string(c.command) + " " + c.text);
        const qsizetype mark = parts_.calls.size();
        handler_.FSCommand(QString::fromLatin1(c.command), QString::fromLatin1(c.text));
        EXPECT_EQ(Bool(&ITANDUUnitObjProxy::get_CorvadaM4XPresent, unit), c.m4x);
        EXPECT_EQ(Bool(&ITANDUUnitObjProxy::get_UsbBobPresent, unit), c.box);
        RunPendingEvents(link_);
        EXPECT_EQ(parts_.since(mark).count("updatePodIcons 13"), 1) << Lines(parts_.since(mark));
    }
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

TEST_F(MovieCommandHandlerTest, APodTypeTheServerRefusesShowsItsErrorAndChangesNothing) {
    const Unit unit = Open(ID_TANDUQ47, false);
    // A definite type to start from, so that an unchanged pod can be told from one reset to
    // POD_TYPE_NONE.
    check(unit.put_PodType(1, POD_TYPE_POD));
    // The letter names a valid pod, but 9 is a type the server does not take. Its refusal must end
    // as one "Error" box and not as an exception leaving FSCommand.
    handler_.FSCommand(QStringLiteral("Mixer"), QStringLiteral("A|9"));
    // An assertion that stops the test, because the next line indexes the first box.
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EPodType pod = POD_TYPE_NONE;
    check(unit.get_PodType(1, &pod));
    EXPECT_EQ(pod, POD_TYPE_POD);
}

// ---- the view and the other commands ----

TEST_F(MovieCommandHandlerTest, IntroShownWithTrueSendsPodsDevicesAndEveryLabel) {
    Open(ID_TANDUQ47, false);
    // "False" is traced but sends nothing to the window, as the trace compared at the end shows.
    handler_.FSCommand(QStringLiteral("IntroShown"), QStringLiteral("False"));
    EXPECT_EQ(Lines(parts_.calls), "");
    handler_.FSCommand(QStringLiteral("IntroShown"), QStringLiteral("True"));
    // The joined text fixes the order as well as the calls: pod icons, then devices, then channel
    // labels.
    EXPECT_EQ(Lines(parts_.calls),
              Lines({"updatePodIcons 2", "refreshDeviceLabels", "sendChannelLabels 9"}));
    EXPECT_EQ(Lines(debug_), Lines({"HandleIntroShown(False)", "HandleIntroShown(True)"}));
}

// Messages that reached Qt's message handler while a test looked.
QStringList& HandledMessages() {
    // Qt takes its message handler as a plain function pointer, so the lambda installed below can
    // capture nothing. A static list is how it hands its messages to the test.
    static QStringList messages;
    return messages;
}

// The trace is a developer's: without its own output the program writes none of it
// where the user sees the program's messages (a terminal).
TEST_F(MovieCommandHandlerTest, TheTraceStaysOffTheTerminal) {
    Open(ID_TANDUQ47, false);
    // A second handler on the same recorders but without a trace output, as handler_ already has
    // one that writes to debug_.
    MovieCommandHandler::Dependencies deps = Dependencies();
    deps.debugOutput = nullptr;
    MovieCommandHandler handler(deps);
    HandledMessages().clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            HandledMessages() << text;
        });
    // Both commands produce a trace line when an output is set, so an empty list afterwards means
    // the trace was withheld and not that there was nothing to write.
    handler.FSCommand(QStringLiteral("IntroShown"), QStringLiteral("True"));
    handler.FSCommand(QStringLiteral("OnMenuPopup"), QStringLiteral("menu"));
    // The former handler goes back before the expectations, so later messages of the test program
    // are not swallowed into the list.
    qInstallMessageHandler(previous);
    EXPECT_EQ(Lines(HandledMessages()), "");
    // It still did its work.
    EXPECT_TRUE(parts_.calls.contains("refreshDeviceLabels"));
}

TEST_F(MovieCommandHandlerTest, DropsGoToTheirHookAndOtherCommandsDoNothing) {
    Open(ID_TANDUQ47, false);
    handler_.FSCommand(QStringLiteral("OnDragDrop"), QStringLiteral("MicA2"));
    handler_.FSCommand(QStringLiteral("OnMenuPopup"), QStringLiteral("menu"));
    handler_.FSCommand(QStringLiteral("OnDragOver"), QStringLiteral("MicA3"));
    // An unknown command carries the name of a real button, so a handler that ignored the command
    // name would open the microphone dialog and be noticed.
    handler_.FSCommand(QStringLiteral("Unknown"), QStringLiteral("btnMics"));
    // Command names are matched with their case: "click" is a button press, "Click" is nothing.
    handler_.FSCommand(QStringLiteral("Click"), QStringLiteral("btnMics"));
    EXPECT_EQ(Lines(drops_), "MicA2");
    EXPECT_EQ(Lines(debug_), "HandleFlashMenuPopup(menu)");
    EXPECT_EQ(Lines(launcher_.calls), "");
    EXPECT_EQ(Lines(parts_.calls), "");
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();

    // Without a drop hook a drop is dropped.
    MovieCommandHandler::Dependencies deps = Dependencies();
    deps.dragDrop = nullptr;
    MovieCommandHandler bare(deps);
    bare.FSCommand(QStringLiteral("OnDragDrop"), QStringLiteral("MicA2"));
    // Still the single entry from the first handler, so the second one added none.
    EXPECT_EQ(Lines(drops_), "MicA2");
}

TEST_F(MovieCommandHandlerTest, AnAttachedMovieSendsItsCommandsToTheHandler) {
    // A movie that keeps the handler it is given, to play the view's own commands.
    class CommandMovie final : public IMovie {
      public:
        void SetVariable(const QString&, const QString&) override {}
        QString GetVariable(const QString&) const override { return QString(); }
        void GotoLabel(const QString&) override {}
        void Play() override {}
        // Keeps the handler so the test can call it the way a real movie would.
        void SetCommandHandler(CommandHandler h) override { handler = std::move(h); }
        QWidget* Widget() override { return nullptr; }
        CommandHandler handler;
    } movie;
    Open(ID_TANDUQ45, false);
    handler_.Attach(movie);
    // Stops the test before an unset handler would be called.
    ASSERT_TRUE(movie.handler);
    movie.handler(QStringLiteral("click"), QStringLiteral("btnProcessing"));
    EXPECT_EQ(Lines(launcher_.calls), "ShowProcessing");
}

// ---- the docked dialer ----

TEST_F(MovieCommandHandlerTest, DialerTwiceReturnsToTheUnitsView) {
    Open(ID_TANDUQ47, false);
    handler_.ToggleDialer();
    EXPECT_EQ(parts_.viewMode(), 3);
    // The second call goes back because the view is in mode 3 by then. The 2 it returns to is the
    // mode of the unit's view and not the unit type, which merely has the same number on a Q47; a
    // Q45 is shown as "setViewMode 13 2".
    handler_.ToggleDialer();
    EXPECT_EQ(parts_.viewMode(), 2);
    EXPECT_EQ(Lines(parts_.calls), Lines({"setViewMode 2 3", "setViewMode 2 2"}));
}

TEST_F(MovieCommandHandlerTest, TheLauncherDocksTheDialerAndItsEndShowsTheUnitAgain) {
    // The window's view with its dialer hooks on the launcher.
    SystemViewCommands::Host host;
    // The result tells the view whether a dialer was made, and the view enters mode 3 only if it
    // was.
    host.openDockedDialer = [this](const Unit& unit, int type) {
        return launcher_.launcher.CreateDockedDialer(unit, type);
    };
    host.closeDockedDialer = [this] { launcher_.launcher.DestroyDockedDialer(); };
    SystemViewCommands view(host);
    const Unit unit = Open(ID_TANDUQ45, false);

    view.setViewMode(unit, 13, 2);
    view.setViewMode(unit, 13, 3);
    EXPECT_EQ(view.viewMode(), 3);
    view.setViewMode(unit, 13, 2);
    EXPECT_EQ(view.viewMode(), 2);
    // Entering mode 2 the first time closes nothing, as no dialer was docked. Only the step to 3
    // makes one and the step from 3 back to 2 destroys it.
    EXPECT_EQ(Lines(launcher_.calls), Lines({"CreateDockedDialer 13", "DestroyDockedDialer"}));

    // No dialer made: the mode stays.
    launcher_.dialerMade = false;
    // A refused dialer must not leave the view claiming mode 3 with nothing docked.
    view.setViewMode(unit, 13, 3);
    EXPECT_EQ(view.viewMode(), 2);

    // A dialer closed by itself brings back the unit's view, status and connection label.
    handler_.DockedDialerDestroyed();
    // The handler speaks to the recorded parts and not to the view built above, so the earlier
    // mode changes do not appear here and the record holds just these three calls.
    EXPECT_EQ(Lines(parts_.calls),
              Lines({"setViewMode 13 2", "showUnitStatus", "updateConnectionLabel"}));
    // With the unit gone nothing comes back.
    parts_.calls.clear();
    // An empty proxy stands for a closed unit. The handler sees it at once through its unit
    // callback.
    unit_ = Unit();
    handler_.DockedDialerDestroyed();
    EXPECT_EQ(Lines(parts_.calls), "");
}

TEST_F(MovieCommandHandlerTest, AnEmptyEntryOpensNothing) {
    // None of its entries is set. Calls must pass without effect, and creating a dialer must
    // answer false, so a view relying on it would stay in its current mode.
    DialogLauncher empty;
    const Unit unit = Open(ID_TANDUQ45, false);
    empty.ShowInput(unit, 2, QStringLiteral("Line Input"));
    empty.ShowMatrix(unit);
    EXPECT_FALSE(empty.CreateDockedDialer(unit, 13));
    empty.DestroyDockedDialer();
}

}  // namespace
}  // namespace shell::test
