/*
 * Exercises UnitLifeCycle from opening and connecting a unit to closing it, against an in-process
 * server with scripted links. The fixture passes its own recorders in as dependencies, so a test
 * acts on the life cycle or the link and then reads the boxes, movie commands, window calls and
 * log lines that resulted. Server events arrive when a test runs the event loop, posted calls when
 * it runs the posted queue, and time moves when a wait hook advances the manual clock. Most
 * expectations are therefore taken from a mark in a recorder's list onwards, to leave out what the
 * set-up caused.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/main/UnitLifeCycle.h"
#include "program/main/tests/RecordingParts.h"
#include "program/main/tests/UseRecordedParts.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/EventWait.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/tests/RecordingMovie.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace shell::test {
namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;
using client::check;
using testing_support::InProcessServer;
using testing_support::RunEventsUntil;
using testing_support::RunPendingEvents;
using testing_support::ScriptedLink;

// Reads a boolean property through a pointer to its getter. Proxy and Object are deduced
// separately, so a getter declared on a base proxy can be used on a unit of a derived proxy type.
template <class Proxy, class Object>
bool Bool(platform::com::HRESULT (Proxy::*getter)(platform::com::VariantBool*) const,
          const Object& object) {
    platform::com::VariantBool value{};
    check((object.*getter)(&value));
    return value.isTrue();
}

// Serves two purposes: what a login prompt was opened with, and the answer a test scripts for it.
// An answer leaves the caption empty, as it is not read.
struct Prompt {
    QString caption;
    QString user;
    QString password;
};

// The life cycle on the in-process server: its units are the server's own behind
// scripted links, its boxes scripted, its clock manual, its movie and the window's
// parts recorded, its posted calls run when the test says.
class UnitLifeCycleTest : public ::testing::Test {
  protected:
    // Built in the body, after the members are ready, because the dependencies refer to them.
    UnitLifeCycleTest() { life_ = std::make_unique<UnitLifeCycle>(Dependencies()); }

    UnitLifeCycle::Dependencies Dependencies() {
        UnitLifeCycle::Dependencies deps;
        // Units are made unconnected. The link is kept in link_ and prepared before the unit is
        // handed over, so a scripted login or failure is in place when the life cycle connects. A
        // later unit replaces link_.
        deps.createUnit = [this](eObjectType type) {
            const InProcessServer::Unit made =
                type == ID_TANDUQ47 ? server_.CreateQ47(false) : server_.CreateQ45(false);
            link_ = made.link;
            if (prepareLink_) prepareLink_(*made.link);
            return UnitLifeCycle::Unit(made.object);
        };
        deps.locator = [this] { return Locator(); };
        UseRecordedParts(deps, presenter_, clock_, movie_, parts_, log_, meters_);
        // Records the values before overwriting them, so prompts_ shows what the life cycle
        // prefilled. Without a scripted answer the prompt returns false, which is a cancel.
        deps.passwordPrompt = [this](const QString& caption, QString& user, QString& password) {
            prompts_.push_back({caption, user, password});
            if (!loginAnswer_) return false;
            user = loginAnswer_->user;
            password = loginAnswer_->password;
            return true;
        };
        // Holds posted calls back until RunPosted, so a test can check that something was not done
        // inside the handler itself.
        deps.post = [this](std::function<void()> call) { posted_.push_back(std::move(call)); };
        deps.productName = QStringLiteral("Orvanta");
        deps.productVersion = QStringLiteral("1.2.3");
        return deps;
    }

    ITANDULocatorProxy Locator() {
        platform::com::ComPtr<platform::com::IDispatch> object;
        check(server_.Create(CLSID_TANDULocator, &object));
        return ITANDULocatorProxy(object);
    }
    // Puts a connection in the server's list and reads it back as a proxy. It returns the first
    // TCP connection, which is the one just added as long as a test lists a single address.
    ITANDUConnectionProxy Listed(const std::string& address, eObjectType type) {
        server_.Locator().List(
            {address, CONN_TCP, static_cast<std::uint32_t>(type), "Hall", false});
        // The list as the connection list reads it: under the locator's lock.
        const ITANDULocatorProxy locator = Locator();
        check(locator.put_Lock(platform::com::VARIANT_TRUE));
        ITANDUConnectionProxy connection;
        check(locator.get_GetFirstConnection(CONN_TCP, &connection));
        check(locator.put_Lock(platform::com::VARIANT_FALSE));
        return connection;
    }

    // Connects and waits until the unit is online, then delivers the remaining events so that
    // later marks don't pick up leftovers of the connect. A failed ASSERT leaves this helper but
    // not the calling test.
    void GoOnline(eObjectType type = ID_TANDUQ45) {
        ASSERT_TRUE(life_->ConnectTo(Listed("10.0.0.8:23", type))) << Boxes();
        EXPECT_EQ(life_->state(), UnitState::Connecting);
        ASSERT_TRUE(RunEventsUntil([&] { return life_->state() == UnitState::Online; }));
        RunPendingEvents(link_);
    }

    // The boxes shown so far, for failure messages.
    std::string Boxes() const {
        std::string text;
        for (const auto& box : presenter_.boxes)
            text += (box.caption + ": " + box.text + "\n").toStdString();
        return text;
    }

    // Swaps the queue out before running it. A call that posts another adds to the fresh queue,
    // which waits for the next RunPosted, and the loop's iterators stay valid.
    void RunPosted() {
        std::vector<std::function<void()>> calls;
        calls.swap(posted_);
        for (auto& call : calls) call();
    }

    // A unit let go of while its disconnect never ends would wait out its close time
    // on the manual clock: a test that scripts one lets its disconnects end on its way out.
    struct DisconnectsEndAtExit {
        UnitLifeCycleTest& test;
        // Runs on every way out of the test, a failed ASSERT included. When the unit has already
        // been closed there is no disconnect left to release, so the link is not touched.
        ~DisconnectsEndAtExit() {
            if (test.life_->hasUnit()) test.link_->DisconnectEnds(true);
        }
    };

    bool Logged(const QString& line) const { return log_.lines().contains(line); }

    // The order of these members is their order of construction: the clock is installed before the
    // executor and server exist, and the server takes its executor from the member above it.
    platform::ManualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    ScriptedPresenter presenter_;
    RecordingMovie movie_;
    RecordingParts parts_;
    ErrorLog log_;
    MeterEnableList meters_;
    std::shared_ptr<ScriptedLink> link_;
    std::function<void(ScriptedLink&)> prepareLink_;
    std::vector<Prompt> prompts_;
    std::optional<Prompt> loginAnswer_;
    std::vector<std::function<void()>> posted_;
    // Declared last so that it is destroyed first, while the recorders, clock and server its
    // callbacks refer to are still alive.
    std::unique_ptr<UnitLifeCycle> life_;
};

// ---- AsyncFinish by state ----

struct FinishCase {
    // The state AsyncFinish is called in, as a number: 1 offline, 2 online, 3 connecting, 4 going
    // offline. The test's switch does the work of reaching it.
    int state;
    bool success;
    UnitState after;
    QStringList movie;
    QStringList boxes;  // "caption: text"
    QStringList log;
};

// GoogleTest finds this overload by name and uses it to print the row in failure messages.
void PrintTo(const FinishCase& row, std::ostream* out) {
    *out << "state " << row.state << (row.success ? " success" : " failure");
}

class AsyncFinishTable : public UnitLifeCycleTest,
                         public ::testing::WithParamInterface<FinishCase> {};

// The switch brings the life cycle into the row's state by real steps, then the finish lambda
// calls AsyncFinish and takes a snapshot at once. The checks after the switch are the same for all
// rows.
TEST_P(AsyncFinishTable, GivesTheStateTheMovieCommandsBoxesAndLogLines) {
    const FinishCase& row = GetParam();
    // A copy is needed because state 4 goes on closing the unit after the call, which changes the
    // state and adds to the recorders.
    struct Seen {
        UnitState state;
        QStringList movie;
        std::vector<MessageBoxRequest> boxes;
        QStringList log;
        bool imagesPosted = false;
    };
    std::optional<Seen> seen;
    auto finish = [&] {
        // The marks limit the snapshot to what this one call added; connecting has already written
        // commands to the movie.
        const qsizetype movieMark = movie_.commands.size();
        const std::size_t boxMark = presenter_.boxes.size();
        const qsizetype logMark = log_.lines().size();
        const std::size_t postMark = posted_.size();
        life_->AsyncFinish(row.success, QStringLiteral("Done."));
        Seen now{life_->state(), movie_.commands.mid(movieMark),
                 std::vector<MessageBoxRequest>(
                     presenter_.boxes.begin() + static_cast<std::ptrdiff_t>(boxMark),
                     presenter_.boxes.end()),
                 log_.lines().mid(logMark)};
        // Notes that something was posted; what it does is checked at the end, when the queue
        // runs.
        now.imagesPosted = posted_.size() > postMark;
        seen = now;
    };

    switch (row.state) {
        case 1:
            ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
            finish();
            break;
        case 2: {
            GoOnline();
            // Answers the save question that the success row brings up. The failure row shows no
            // box.
            presenter_.scriptAnswer(kBoxResultNo);
            if (row.success) {
                // As after a lost link: the unit's connection has ended already.
                check(life_->currentUnit().AsyncDisconnect());
                // Settling lets the disconnect complete on the link. The next line makes sure of
                // it, since the row is about a unit whose communication is already gone.
                ASSERT_TRUE(link_->Settle());
                ASSERT_FALSE(Bool(&ITANDUBaseObjProxy::get_HasComm, life_->currentUnit()));
            }
            finish();
            break;
        }
        case 3:
            // The connect waits for a login the test never gives.
            prepareLink_ = [](ScriptedLink& link) { link.ConnectAsksLogin("admin", "secret"); };
            ASSERT_TRUE(life_->ConnectTo(Listed("10.0.0.8:23", ID_TANDUQ45)));
            // Waiting for the prompt proves that the connect has got as far as the login.
            // ContinueLogin is not called, so the state stays Connecting.
            ASSERT_TRUE(RunEventsUntil([&] { return !prompts_.empty(); }));
            ASSERT_EQ(life_->state(), UnitState::Connecting);
            finish();
            break;
        case 4: {
            GoOnline();
            // Two answers for two closes: the first attempt fails after its question, and the
            // second asks again.
            presenter_.scriptAnswer(kBoxResultNo);
            presenter_.scriptAnswer(kBoxResultNo);
            // With the disconnect held open the close keeps waiting, which is the one time the
            // state is GoingOffline and the wait hook can step in.
            link_->DisconnectEnds(false);
            const DisconnectsEndAtExit ending{*this};
            ScopedWaitHook hook([&] {
                clock_.advance(100ms);
                // The hook runs many times during the close. The seen check makes the finish
                // happen once, and the state check holds it back until the life cycle is going
                // offline.
                if (!seen && life_->state() == UnitState::GoingOffline) finish();
            });
            // The close fails in both rows, even when the finish reported success, because the
            // disconnect itself has not ended. Once it is allowed to, the second close drops the
            // unit.
            EXPECT_FALSE(life_->CloseCurrentUnit());
            link_->DisconnectEnds(true);
            EXPECT_TRUE(life_->CloseCurrentUnit());
            break;
        }
    }
    // Stays empty if the hook never met the GoingOffline state, so this guards the reads below.
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->state, row.after);
    EXPECT_EQ(seen->movie, row.movie);
    QStringList boxes;
    for (const MessageBoxRequest& box : seen->boxes) boxes << box.caption + ": " + box.text;
    EXPECT_EQ(boxes, row.boxes);
    // The style is compared for error boxes; the save question's style has its own test.
    for (const MessageBoxRequest& box : seen->boxes) {
        if (box.caption == "Error") {
            EXPECT_EQ(box.style, BoxStyle::fromFlags(16));
        }
    }
    EXPECT_EQ(seen->log, row.log);
    EXPECT_TRUE(seen->imagesPosted) << "every state refreshes the connection images";
    // Taken after the snapshot, so the connection images can have been refreshed by nothing but
    // the posted calls run next.
    const qsizetype mark = parts_.calls.size();
    RunPosted();
    EXPECT_TRUE(parts_.since(mark).contains("updateConnectionImages"));
}

// Written as the table compares boxes: caption, colon, text.
const QString kSaveQuestion = QStringLiteral("Warning: Save changes to document?");
// Shared by the two rows that reach the movie. "Done." is the outcome text the test passes to
// AsyncFinish.
const QStringList kOnlineAgain{"ShowStatus|Done.|true", "DialerVisible|true|"};

// Each row reads state, success, state after, movie commands, boxes, log lines. The same failure
// is treated differently by state: {2, false} logs "Done." and stays online, while {3, false}
// shows it in an error box and ends with no unit.
INSTANTIATE_TEST_SUITE_P(
    UnitLifeCycle, AsyncFinishTable,
    ::testing::Values(FinishCase{1, true, UnitState::Offline, {}, {}, {"Done."}},
                      FinishCase{1, false, UnitState::Offline, {}, {}, {"Done."}},
                      // The unit read from the wire is unsaved: the close asks first.
                      FinishCase{2, true, UnitState::None, {}, {kSaveQuestion}, {}},
                      FinishCase{2, false, UnitState::Online, {}, {}, {"Done."}},
                      FinishCase{3, true, UnitState::Online, kOnlineAgain, {}, {}},
                      FinishCase{3, false, UnitState::None, {}, {"Error: Done."}, {}},
                      FinishCase{4, true, UnitState::Offline, kOnlineAgain, {}, {}},
                      FinishCase{4, false, UnitState::GoingOffline, {}, {}, {"Done."}}));

// The unit's quality comes straight from the thread that read it, the link's outcome
// through the event pool: when the data are current first, the finished connect shows
// the unit's status (its name online), not the outcome's text over it.
TEST_F(UnitLifeCycleTest, AConnectFinishedAfterTheDataCameShowsTheUnitsStatus) {
    ASSERT_TRUE(life_->ConnectTo(Listed("10.0.0.8:23", ID_TANDUQ45)));
    // The link connects and the unit reads everything; no event has reached the window.
    ASSERT_TRUE(link_->Settle());
    EQuality quality = QUALITY_UNKNOWN;
    check(life_->currentUnit().get_Quality(&quality));
    ASSERT_EQ(quality, QUALITY_CURRENT);
    // The data are current but the state has not moved, because the link's events are still
    // queued. That is the order of arrival this test needs.
    ASSERT_EQ(life_->state(), UnitState::Connecting);

    const qsizetype movieMark = movie_.commands.size();
    const qsizetype partsMark = parts_.calls.size();
    // Called directly in place of the queued event. Its text must not turn up in the movie
    // commands compared below.
    life_->AsyncFinish(true, QStringLiteral("Connection Successful."));
    EXPECT_EQ(life_->state(), UnitState::Online);
    EXPECT_EQ(movie_.commands.mid(movieMark), QStringList{"DialerVisible|true|"});
    EXPECT_TRUE(parts_.since(partsMark).contains("showUnitStatus"));
}

// ---- connecting ----

TEST_F(UnitLifeCycleTest, AConnectionOpensAUnitOfItsTypeAndConnectsThroughIt) {
    GoOnline();
    ASSERT_EQ(link_->Connects().size(), 1u);
    EXPECT_EQ(link_->Connects()[0], (std::pair<int, std::string>{CONN_TCP, "10.0.0.8:23"}));
    EXPECT_EQ(life_->unitType(), ID_TANDUQ45);
    EXPECT_TRUE(movie_.commands.contains("ResetIcon||"));
    EXPECT_TRUE(movie_.commands.contains("DialerVisible|true|"));
    // The default "unset" tells a variable that was never written from one written as empty text.
    EXPECT_EQ(movie_.variables.value("lblRecordOutput", "unset"), "");
    // Checks that each call was made, not in which order. The 13 is the Q45's type as the window
    // parts receive it.
    for (const char* call :
         {"loadSystemView 13", "setLastPresetVisible 1", "setPresetMenuVisible 1",
          "setViewMode 13 2", "layoutMuteGatingPanel 13", "sendChannelLabels 9"})
        EXPECT_TRUE(parts_.calls.contains(call)) << call;
}

// The failure arrives as an event: ConnectTo still returns true and the state is Connecting until
// the event loop runs. The server's message is shown unchanged and the unit is dropped.
TEST_F(UnitLifeCycleTest, AFailedConnectShowsTheServersMessageAndLeavesStateZero) {
    prepareLink_ = [](ScriptedLink& link) { link.ConnectFails("Could not open the port."); };
    ASSERT_TRUE(life_->ConnectTo(Listed("10.0.0.8:23", ID_TANDUQ47)));
    EXPECT_EQ(life_->state(), UnitState::Connecting);
    ASSERT_TRUE(RunEventsUntil([&] { return !presenter_.boxes.empty(); }));
    EXPECT_EQ(presenter_.boxes[0].text, "Could not open the port.");
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_EQ(presenter_.boxes[0].style, BoxStyle::fromFlags(16));
    EXPECT_EQ(life_->state(), UnitState::None);
    EXPECT_FALSE(life_->hasUnit());
    EXPECT_EQ(parts_.caption, "Orvanta 1.2.3      ");
}

// An unsupported type is turned down before anything is touched: one error box, no call to the
// window and no change of state.
TEST_F(UnitLifeCycleTest, AUnitTypeOtherThanQ47AndQ45IsRefusedAndNothingChanges) {
    EXPECT_FALSE(life_->OpenUnitOfType(ID_TANDUNimbra));
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_TRUE(parts_.calls.isEmpty());
    EXPECT_EQ(life_->state(), UnitState::None);

    // A Nimbra in the list does not close the unit that is open.
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    // Held so that its object can be compared afterwards; equal dispatch pointers show that the
    // unit was not closed and reopened.
    const UnitLifeCycle::Unit open = life_->currentUnit();
    const qsizetype mark = parts_.calls.size();
    EXPECT_FALSE(life_->ConnectTo(Listed("10.0.0.21:23", ID_TANDUNimbra)));
    // The second box is the refusal. A save question would have made it three, so the open unit
    // was not even asked about.
    EXPECT_EQ(presenter_.boxes.size(), 2u);
    EXPECT_EQ(life_->currentUnit().dispatch(), open.dispatch());
    EXPECT_EQ(life_->state(), UnitState::Offline);
    EXPECT_TRUE(parts_.since(mark).isEmpty());
}

// ID_TANDUNone as the found type means that nothing answered at the address, and it ends in an
// information box with no unit opened. A real type opens a unit and connects to the address as
// given, without adding a port.
TEST_F(UnitLifeCycleTest, AFoundNetworkUnitConnectsOverTcpAndNoneFoundIsShown) {
    life_->AsyncFoundNetworkUnit(QStringLiteral("10.1.2.3"), ID_TANDUNone);
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "\"10.1.2.3\" not found");
    EXPECT_EQ(presenter_.boxes[0].caption, "Information");
    EXPECT_EQ(presenter_.boxes[0].style, BoxStyle::fromFlags(64));
    EXPECT_FALSE(life_->hasUnit());

    life_->AsyncFoundNetworkUnit(QStringLiteral("10.1.2.3"), ID_TANDUQ45);
    EXPECT_EQ(life_->state(), UnitState::Connecting);
    ASSERT_TRUE(RunEventsUntil([&] { return life_->state() == UnitState::Online; }));
    ASSERT_EQ(link_->Connects().size(), 1u);
    EXPECT_EQ(link_->Connects()[0], (std::pair<int, std::string>{CONN_TCP, "10.1.2.3"}));
}

TEST_F(UnitLifeCycleTest, TheLoginPromptIsPrefilledAndACancelSendsTheMarker) {
    prepareLink_ = [](ScriptedLink& link) { link.ConnectAsksLogin("admin", "secret"); };
    // The wrong password is deliberate: it makes the link ask a second time, which shows what the
    // next prompt is prefilled with.
    loginAnswer_ = Prompt{{}, QStringLiteral("admin"), QStringLiteral("wrong")};
    ASSERT_TRUE(life_->ConnectTo(Listed("10.0.0.8:23", ID_TANDUQ45)));
    ASSERT_TRUE(RunEventsUntil([&] { return prompts_.size() == 1; }));
    EXPECT_EQ(prompts_[0].caption, "Username / Password");
    platform::UString user;
    // The user typed at the prompt is handed to the unit as a property, where the link picks it up
    // when the login continues.
    check(life_->currentUnit().get_TCPUser(&user));
    EXPECT_EQ(QString::fromStdU16String(user), "admin");

    // Asked again: the prompt starts from what the unit holds; a cancel ends the login.
    loginAnswer_.reset();
    // With the scripted answer removed, the next prompt returns false. The login goes on with the
    // earlier wrong password, so the link asks again.
    link_->ContinueLogin();
    ASSERT_TRUE(RunEventsUntil([&] { return prompts_.size() == 2; }));
    EXPECT_EQ(prompts_[1].user, "admin");
    EXPECT_EQ(prompts_[1].password, "wrong");
    platform::UString password;
    check(life_->currentUnit().get_TCPUser(&user));
    check(life_->currentUnit().get_TCPPass(&password));
    EXPECT_EQ(QString::fromStdU16String(user), "");
    // A cancel is passed on as this marker in the password with an empty user name. When the login
    // continues, the connect fails, an error box appears and no unit is left.
    EXPECT_EQ(QString::fromStdU16String(password), "{CANCEL}");
    link_->ContinueLogin();
    ASSERT_TRUE(RunEventsUntil([&] { return life_->state() == UnitState::None; }));
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
}

// The counterpart of the cancelled login: the right password is accepted and the unit goes online.
TEST_F(UnitLifeCycleTest, TheRightLoginConnects) {
    prepareLink_ = [](ScriptedLink& link) { link.ConnectAsksLogin("admin", "secret"); };
    loginAnswer_ = Prompt{{}, QStringLiteral("admin"), QStringLiteral("secret")};
    ASSERT_TRUE(life_->ConnectTo(Listed("10.0.0.8:23", ID_TANDUQ45)));
    ASSERT_TRUE(RunEventsUntil([&] { return !prompts_.empty(); }));
    link_->ContinueLogin();
    ASSERT_TRUE(RunEventsUntil([&] { return life_->state() == UnitState::Online; }));
}

// ---- closing ----

TEST_F(UnitLifeCycleTest, ClosingOnlineShowsGoingOfflineAndDisconnectsOnlyAfterThreeSeconds) {
    GoOnline();
    const auto start = clock_.now();
    // These two bracket the moment of the disconnect: the last time without one and the first time
    // with one. The hook moves the clock by 100 ms a turn, so a disconnect due at 3000 ms is seen
    // within one step of it, between 2900 and 3100 ms.
    std::optional<platform::Clock::Duration> lastWithout;
    std::optional<platform::Clock::Duration> firstWith;
    bool goingOfflineShownFirst = false;
    // The link goes with the unit at the end of the close, so it is read only here.
    int disconnects = 0;
    ScopedWaitHook hook([&] {
        // The hook stays installed until the test ends, while link_ is emptied after the close.
        if (link_ == nullptr) return;
        disconnects = link_->Disconnects();
        if (disconnects == 0) {
            lastWithout = clock_.now() - start;
            // Overwritten on each turn before the disconnect, so it holds whether the status was
            // on the view by the last of them.
            goingOfflineShownFirst = movie_.commands.contains("ShowStatus|Going Offline|true");
        } else if (!firstWith) {
            firstWith = clock_.now() - start;
        }
        clock_.advance(100ms);
    });
    // A unit read from the wire counts as unsaved, so the close asks before it goes offline.
    presenter_.scriptAnswer(kBoxResultNo);
    EXPECT_TRUE(life_->CloseCurrentUnit()) << Boxes();
    link_ = nullptr;

    EXPECT_TRUE(goingOfflineShownFirst);
    ASSERT_TRUE(lastWithout && firstWith);
    EXPECT_GE(*lastWithout, 2900ms) << "no disconnect while the clock is short of 3 s";
    EXPECT_LE(*firstWith, 3100ms);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(life_->state(), UnitState::None);
    EXPECT_FALSE(life_->hasUnit());
    EXPECT_TRUE(meters_.entries().empty());
    // With the unit gone the window is told type 0 and an empty unit, and the view falls back to
    // mode 1, the one that needs no unit.
    for (const char* call :
         {"closeOtherWindows", "setPresetMenuVisible 0", "resetMicLeds",
          "setDeviceToolBoxChecked 0", "showUnitStatus (none)", "setViewMode 0 1 (none)",
          "layoutMuteGatingPanel 0", "setLastPresetVisible 0"})
        EXPECT_TRUE(parts_.calls.contains(call)) << call;
    EXPECT_TRUE(parts_.actions.switchToConnectionsPage);
    EXPECT_EQ(parts_.caption, "Orvanta 1.2.3      ");
}

// A close that times out must leave the unit usable: the life cycle logs the failure, returns
// false and goes back to Online, so that a later close can succeed.
TEST_F(UnitLifeCycleTest, ADisconnectThatNeverEndsFailsAfterFiveSecondsAndStaysOnline) {
    GoOnline();
    link_->DisconnectEnds(false);
    const DisconnectsEndAtExit ending{*this};
    presenter_.scriptAnswer(kBoxResultNo);
    presenter_.scriptAnswer(kBoxResultNo);
    std::optional<platform::Clock::TimePoint> disconnectSeen;
    ScopedWaitHook hook([&] {
        // Starts the measurement at the first turn that sees the disconnect. The clock then moves
        // 50 ms a turn, so a limit of 5 s reads as 4950 or 5000 ms.
        if (!disconnectSeen && link_->Disconnects() > 0) disconnectSeen = clock_.now();
        clock_.advance(50ms);
    });
    EXPECT_FALSE(life_->CloseCurrentUnit());
    ASSERT_TRUE(disconnectSeen);
    const auto waited = clock_.now() - *disconnectSeen;
    EXPECT_GE(waited, 4950ms);
    EXPECT_LE(waited, 5000ms);
    EXPECT_EQ(log_.lines(), QStringList{"Failed to close connection"});
    EXPECT_EQ(life_->state(), UnitState::Online);
    EXPECT_TRUE(life_->hasUnit());

    link_->DisconnectEnds(true);
    // The failed attempt left nothing behind that blocks another one; it asks the save question
    // again, hence the second scripted answer.
    EXPECT_TRUE(life_->CloseCurrentUnit());
    EXPECT_EQ(life_->state(), UnitState::None);
}

struct SaveCase {
    // Becomes part of the test's name, so it must be made of letters and digits and differ between
    // rows.
    const char* name;
    int answer;
    bool saves;  // the save command leaves the document clean
    bool closes;
};

class SaveQuestion : public UnitLifeCycleTest, public ::testing::WithParamInterface<SaveCase> {};

// The close goes ahead when the answer is No, or when it is Yes and the unit is clean afterwards.
// The life cycle looks at the dirty flag again after the save instead of relying on the save
// having worked.
TEST_P(SaveQuestion, DecidesWhetherADirtyUnitCloses) {
    const SaveCase& row = GetParam();
    platform::testing::TempFolder folder;
    const std::u16string file =
        QString::fromStdString((folder.path() / "room.q45").string()).toStdU16String();
    // Takes the place of the program's save command. When the row does not save it returns without
    // doing anything, as a save that was abandoned would.
    life_->setSaveDocument([&] {
        if (row.saves) check(life_->currentUnit().SaveDocument(file, platform::com::VARIANT_TRUE));
    });
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
    // Changing a property is what makes the new unit dirty; the next line checks that it did, or
    // the question would not come up.
    check(life_->currentUnit().put_Name(u"Boardroom"));
    ASSERT_TRUE(Bool(&ITANDUBaseObjProxy::get_Dirty, life_->currentUnit()));
    presenter_.scriptAnswer(row.answer);

    EXPECT_EQ(life_->CloseCurrentUnit(), row.closes);
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Save changes to document?");
    EXPECT_EQ(presenter_.boxes[0].caption, "Warning");
    EXPECT_EQ(presenter_.boxes[0].style, BoxStyle::fromFlags(51));
    EXPECT_EQ(life_->hasUnit(), !row.closes);
    // A refused close changes neither the state nor the dirty flag, so nothing the user entered is
    // lost.
    if (!row.closes) {
        EXPECT_EQ(life_->state(), UnitState::Offline);
        EXPECT_TRUE(Bool(&ITANDUBaseObjProxy::get_Dirty, life_->currentUnit()));
    }
}

// No answer counts as a cancel. The two Yes rows differ in whether the save cleared the dirty
// flag: with it cleared the unit closes, otherwise it stays open.
INSTANTIATE_TEST_SUITE_P(UnitLifeCycle, SaveQuestion,
                         ::testing::Values(SaveCase{"Cancel", kBoxResultCancel, false, false},
                                           SaveCase{"NoAnswer", kBoxResultNotWaited, false, false},
                                           SaveCase{"No", kBoxResultNo, false, true},
                                           SaveCase{"YesSaved", kBoxResultYes, true, true},
                                           SaveCase{"YesStillDirty", kBoxResultYes, false, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// When the link is lost the life cycle closes the unit by itself, without a call from the test,
// and still asks about unsaved changes first.
TEST_F(UnitLifeCycleTest, ALostLinkDisconnectsAndTheFinishAsksToSaveADirtyUnit) {
    GoOnline();
    check(life_->currentUnit().put_Name(u"Boardroom"));
    // Lets the name change reach the unit before the link goes, so that the events seen later come
    // from the loss.
    RunPendingEvents(link_);
    presenter_.scriptAnswer(kBoxResultNo);

    link_->LoseLink("Remote Disconnect");
    ASSERT_TRUE(RunEventsUntil([&] { return life_->state() == UnitState::None; }));
    // The error's line is not asked for: the server's pooled events may bring the
    // finish first, and the error of a unit already closed goes nowhere.
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Save changes to document?");
    EXPECT_FALSE(movie_.commands.contains("ShowStatus|Going Offline|true"))
        << "the link is down already";
}

// Cancelling the question keeps a unit whose link is already down. It must end as Offline, since
// no disconnect is coming that could finish a GoingOffline state.
TEST_F(UnitLifeCycleTest, ACancelAfterALostLinkKeepsTheUnitOffline) {
    GoOnline();
    check(life_->currentUnit().put_Name(u"Boardroom"));
    RunPendingEvents(link_);
    presenter_.scriptAnswer(kBoxResultCancel);

    link_->LoseLink("Remote Disconnect");
    ASSERT_TRUE(RunEventsUntil([&] { return !presenter_.boxes.empty(); }));
    // Delivers whatever the loss still has queued, so the checks below hold for the settled state.
    RunPendingEvents(link_);
    EXPECT_TRUE(life_->hasUnit());
    EXPECT_EQ(life_->state(), UnitState::Offline) << "not going offline for ever";
    EXPECT_TRUE(Bool(&ITANDUBaseObjProxy::get_Dirty, life_->currentUnit()));

    // The next close asks again and, answered No, closes without going offline.
    presenter_.scriptAnswer(kBoxResultNo);
    EXPECT_TRUE(life_->CloseCurrentUnit());
    // One box from the loss and one from this close. No wait hook is needed, as there is no link
    // left to take down.
    EXPECT_EQ(presenter_.boxes.size(), 2u);
    EXPECT_EQ(life_->state(), UnitState::None);
}

// With the server gone the unit can't be asked whether it is dirty or told to disconnect. The
// close reports the lost connection in a single error box and drops the unit all the same, without
// a save question.
TEST_F(UnitLifeCycleTest, WithTheServerGoneTheCloseStillDropsTheUnit) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    server_.DropConnection();
    EXPECT_TRUE(life_->CloseCurrentUnit()) << "the program can still end";
    EXPECT_FALSE(life_->hasUnit());
    EXPECT_EQ(life_->state(), UnitState::None);
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_EQ(presenter_.boxes[0].text, client::lostConnectionText());
}

// The hook runs inside the first close's wait, so calling CloseCurrentUnit there re-enters it. The
// inner call must return false at once, without a second question or a second disconnect.
TEST_F(UnitLifeCycleTest, ACloseDuringARunningCloseIsRefused) {
    GoOnline();
    presenter_.scriptAnswer(kBoxResultNo);
    std::optional<bool> second;
    int disconnects = 0;  // the link goes with the unit at the end of the close
    ScopedWaitHook hook([&] {
        // Tried on the first turn alone; the optional records that it was done and what it
        // returned.
        if (!second) second = life_->CloseCurrentUnit();
        disconnects = link_->Disconnects();
        clock_.advance(100ms);
    });
    EXPECT_TRUE(life_->CloseCurrentUnit());
    link_ = nullptr;
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(UnitLifeCycleTest, PostedCallsRunAfterTheCurrentEventAndNotOnceTheCycleHasGone) {
    // A life cycle of its own, built from the fixture's dependencies but without the posting hook,
    // so that the default event loop path is used. It can also be destroyed in the middle of the
    // test.
    UnitLifeCycle::Dependencies deps = Dependencies();
    deps.post = nullptr;  // the default: queued on the event loop
    auto own = std::make_unique<UnitLifeCycle>(std::move(deps));
    own->AsyncFinish(true, QStringLiteral("Done."));
    EXPECT_FALSE(parts_.calls.contains("updateConnectionImages")) << "not inside the handler";
    RunPendingEvents(nullptr);
    EXPECT_EQ(parts_.calls.count("updateConnectionImages"), 1);

    // Posts again and destroys the owner before the event loop runs. The count stays at 1, so the
    // queued call was dropped and did not run on a destroyed object.
    own->AsyncFinish(true, QStringLiteral("Done."));
    own.reset();
    RunPendingEvents(nullptr);
    EXPECT_EQ(parts_.calls.count("updateConnectionImages"), 1);
}

// Both calls are queued, so nothing is heard until the queue runs; they then arrive in the order
// posted, true before false.
TEST_F(UnitLifeCycleTest, TheImportNoticeIsShownAndHiddenByPostedCalls) {
    std::vector<bool> notices;
    life_->setImportNotice([&](bool shown) { notices.push_back(shown); });
    life_->Post(UnitLifeCycle::PostedCall::ShowImportNotice);
    life_->Post(UnitLifeCycle::PostedCall::HideImportNotice);
    EXPECT_TRUE(notices.empty());
    RunPosted();
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
}

// ---- events ----

TEST_F(UnitLifeCycleTest, QualitySixAfterAnImportAsksForTheRebootOnceAndYesResets) {
    GoOnline();
    check(life_->currentUnit().put_Name(u"Boardroom"));  // the unit suggests a reboot
    RunPendingEvents(link_);
    // Empties the queue of what connecting and renaming posted, so that the next run holds just
    // the calls this test causes.
    RunPosted();
    life_->setImportPending(true);
    // Forgets the commands sent so far, so the reset counted at the end comes from the answer
    // given here.
    link_->ClearSent();

    life_->QualityChanged(QUALITY_CURRENT);
    EXPECT_TRUE(presenter_.boxes.empty()) << "asked from a posted call";
    presenter_.scriptAnswer(kBoxResultYes);
    RunPosted();
    // The same quality comes a second time. The question cleared the pending import, so it is not
    // asked again and the box count stays at one.
    life_->QualityChanged(QUALITY_CURRENT);
    RunPosted();
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text,
              "Device must be rebooted for changes to take affect. Reboot device?");
    EXPECT_EQ(presenter_.boxes[0].caption, "Confirm");
    EXPECT_EQ(presenter_.boxes[0].style, BoxStyle::fromFlags(68));
    EXPECT_FALSE(life_->importPending());
    // Gives the link time to send what the answer set off before its sent commands are counted.
    ASSERT_TRUE(link_->Settle());
    EXPECT_EQ(link_->Sent(kdp::cmd::RESET).size(), 1u) << "the reset";
}

// Also shows that QUALITY_CURRENT_ERROR brings up the question just as QUALITY_CURRENT does.
TEST_F(UnitLifeCycleTest, NoAnswerToTheRebootQuestionSendsNoReset) {
    GoOnline();
    check(life_->currentUnit().put_Name(u"Boardroom"));
    RunPendingEvents(link_);
    RunPosted();
    life_->setImportPending(true);
    link_->ClearSent();
    presenter_.scriptAnswer(kBoxResultNo);
    life_->QualityChanged(QUALITY_CURRENT_ERROR);
    RunPosted();
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    // Settled first, so that a reset still on its way would be caught.
    ASSERT_TRUE(link_->Settle());
    EXPECT_TRUE(link_->Sent(kdp::cmd::RESET).empty());
}

// Walks through the quality values 0 to 6 in order. From 5 on the data are current, so the labels
// and status are refreshed too: 4 gives just "setCommLed Yellow", while 5 gives "setCommLed Green"
// and both refreshes.
TEST_F(UnitLifeCycleTest, TheQualityColoursTheCommunicationLed) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    const char* const colours[] = {"Red", "Red", "Red", "Yellow", "Yellow", "Green", "Green"};
    for (int quality = 0; quality <= 6; ++quality) {
        const qsizetype mark = parts_.calls.size();
        life_->QualityChanged(static_cast<EQuality>(quality));
        QStringList expected{QStringLiteral("setCommLed ") + colours[quality]};
        if (quality >= 5)
            expected << "refreshDeviceLabels"
                     << "showUnitStatus";
        EXPECT_EQ(parts_.since(mark), expected) << quality;
    }
    EXPECT_TRUE(presenter_.boxes.empty()) << "no import: no reboot question";
}

struct DataCase {
    EPropertyOrd ordinal;
    // An int and not the enum, so that -1 can stand for no child property.
    int childProperty;  // -1: leave as it is
    EGroup childGroup;
    QStringList calls;
};

void PrintTo(const DataCase& row, std::ostream* out) {
    *out << "ordinal " << row.ordinal << " child " << row.childProperty << "/" << row.childGroup;
}

class DataChangedTable : public UnitLifeCycleTest,
                         public ::testing::WithParamInterface<DataCase> {};

// Compares the exact list of calls in order, so an extra refresh fails a row as surely as one left
// out.
TEST_P(DataChangedTable, RefreshesWhatTheOrdinalConcerns) {
    const DataCase& row = GetParam();
    GoOnline();
    const UnitLifeCycle::Unit unit = life_->currentUnit();
    ITANDUTelcoRxProxy telephone;
    check(unit.get_TANDUTelcoRx(&telephone));
    // Enables the telephone so that rows touching the call state expect 1; its disabled
    // counterpart has a test of its own.
    check(telephone.put_TelcoEnable(TGL_ON));
    RunPendingEvents(link_);
    // Set last: the telephone's change is a child property of its own.
    if (row.childProperty >= 0) {
        // A PRP_CHILDPROPERTY notice carries no detail. What changed, and in which group, is read
        // from these two properties of the unit, so they have to be set before DataChanged is
        // called.
        check(unit.put_ChildPropID(static_cast<EPropertyOrd>(row.childProperty)));
        check(unit.put_ChildGroup(row.childGroup));
    }

    const qsizetype mark = parts_.calls.size();
    life_->DataChanged(row.ordinal);
    EXPECT_EQ(parts_.since(mark), row.calls);
    EXPECT_TRUE(presenter_.boxes.empty());
}

// The group matters as well as the property: with PRP_ALL, a microphone refreshes the gating LEDs
// and a line input does not. A child's new name resends the labels of its own group, and a gain
// change refreshes nothing.
INSTANTIATE_TEST_SUITE_P(
    UnitLifeCycle, DataChangedTable,
    ::testing::Values(
        DataCase{PRP_ALL,
                 -1,
                 GRP_UNKNOWN,
                 {"setCallState 1", "updateMuteGatingLeds 13", "updateLastPresetLabel 13",
                  "updatePodIcons 13", "sendChannelLabels 9", "refreshDeviceLabels"}},
        DataCase{PRP_NAME, -1, GRP_UNKNOWN, {"showUnitStatus"}},
        DataCase{PRP_GATESTATUS, -1, GRP_UNKNOWN, {"updateMuteGatingLeds 13"}},
        DataCase{PRP_MUTE, -1, GRP_UNKNOWN, {"updateMuteGatingLeds 13"}},
        DataCase{PRP_PODTYPE, -1, GRP_UNKNOWN, {"updatePodIcons 13"}},
        DataCase{PRP_TELCOMODE, -1, GRP_UNKNOWN, {"updatePodIcons 13"}},
        DataCase{PRP_MANUFACTURER, -1, GRP_UNKNOWN, {"refreshDeviceLabels"}},
        DataCase{PRP_MODEL, -1, GRP_UNKNOWN, {"refreshDeviceLabels"}},
        DataCase{PRP_DEVICETYPE, -1, GRP_UNKNOWN, {"refreshDeviceLabels"}},
        DataCase{PRP_TELCOENABLE, -1, GRP_UNKNOWN, {"setCallState 1"}},
        DataCase{PRP_RING, -1, GRP_UNKNOWN, {"setCallState 2"}},
        DataCase{PRP_CHILDPROPERTY,
                 PRP_ALL,
                 GRP_MIC,
                 {"updatePodIcons 13", "updateMuteGatingLeds 13", "sendChannelLabels 9"}},
        DataCase{PRP_CHILDPROPERTY,
                 PRP_ALL,
                 GRP_LINE_INPUT,
                 {"updatePodIcons 13", "sendChannelLabels 9"}},
        DataCase{PRP_CHILDPROPERTY, PRP_NAME, GRP_LINE_INPUT, {"sendChannelLabels 7"}},
        DataCase{PRP_CHILDPROPERTY, PRP_PODTYPE, GRP_MIC, {"updatePodIcons 13"}},
        DataCase{PRP_CHILDPROPERTY, PRP_MUTE, GRP_MIC, {"updateMuteGatingLeds 13"}},
        DataCase{PRP_CHILDPROPERTY, PRP_GAIN, GRP_MIC, {}},
        DataCase{PRP_CPRESET, -1, GRP_UNKNOWN, {"updateLastPresetLabel 13"}},
        DataCase{PRP_GATEREPORT, -1, GRP_UNKNOWN, {}}));

// Reads the telephone's setting when the notice comes: with it switched off, the same notice that
// gives 1 in the table gives 0.
TEST_F(UnitLifeCycleTest, TheTelephonesEnableGivesCallStateOneOrZero) {
    GoOnline();
    ITANDUTelcoRxProxy telephone;
    check(life_->currentUnit().get_TANDUTelcoRx(&telephone));
    check(telephone.put_TelcoEnable(TGL_OFF));
    RunPendingEvents(link_);
    const qsizetype mark = parts_.calls.size();
    life_->DataChanged(PRP_TELCOENABLE);
    EXPECT_EQ(parts_.since(mark), QStringList{"setCallState 0"});
}

// A new document holds default data, whose quality is not current, so a name change leaves the
// status alone. The online unit in the table does refresh it.
TEST_F(UnitLifeCycleTest, TheNameRefreshesTheStatusOnlyWithCurrentData) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));  // a document: default data
    const qsizetype mark = parts_.calls.size();
    life_->DataChanged(PRP_NAME);
    EXPECT_TRUE(parts_.since(mark).isEmpty());
}

TEST_F(UnitLifeCycleTest, AFinishedUploadEndsTheFirmwareBusyState) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
    life_->setFirmwareBusy(true);
    // The expectation is taken from the unit itself: the busy state must end exactly when the unit
    // reports its upload finished, whichever value that is.
    const bool finished = Bool(&ITANDUUnitObjProxy::get_UploadFinished, life_->currentUnit());
    life_->DataChanged(PRP_UPLOADUPD);
    EXPECT_EQ(life_->firmwareBusy(), !finished);
}

// ---- caption, actions, meters, documents ----

TEST_F(UnitLifeCycleTest, TheCaptionNamesTheProgramTheLinkAndTheDocument) {
    life_->UpdateCaption();
    EXPECT_EQ(parts_.caption, "Orvanta 1.2.3      ");
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
    // Opening the unit updated the caption without an explicit call. A document without a file
    // shows as not saved.
    EXPECT_EQ(parts_.caption, "Orvanta 1.2.3       Offline - (Not Saved)");

    platform::testing::TempFolder folder;
    const QString file = QString::fromStdString((folder.path() / "room.q45").string());
    check(life_->currentUnit().SaveDocument(file.toStdU16String(), platform::com::VARIANT_TRUE));
    // Saving straight through the proxy goes past the life cycle, so the caption has to be
    // refreshed by hand.
    life_->UpdateCaption();
    platform::UString name;
    check(life_->currentUnit().get_DocumentName(&name));
    EXPECT_EQ(parts_.caption, "Orvanta 1.2.3       Offline - " + QString::fromStdU16String(name));
    EXPECT_TRUE(parts_.caption.endsWith("room.q45"));
}

// The link's state and the document's state are shown side by side: an online unit that has not
// been written to a file still reads as not saved.
TEST_F(UnitLifeCycleTest, TheCaptionOfAnOnlineUnit) {
    GoOnline();
    life_->UpdateCaption();
    EXPECT_EQ(parts_.caption, "Orvanta 1.2.3       Online - (Not Saved)");
}

struct ActionsCase {
    const char* name;
    UnitState state;
    MainActionStates expected;
};

class UpdateActionsTable : public UnitLifeCycleTest,
                           public ::testing::WithParamInterface<ActionsCase> {};

TEST_P(UpdateActionsTable, EnablesTheCommandsByTheUnitAndItsLink) {
    const ActionsCase& row = GetParam();
    if (row.state == UnitState::Offline) {
        // Opening without connecting gives the Offline state; for the NoUnit row neither branch
        // runs.
        ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    }
    if (row.state == UnitState::Online) GoOnline(ID_TANDUQ47);
    // Starts from values the rows do not share, such as 5 for the import, so a field that
    // UpdateActions failed to write would show.
    parts_.actions = MainActionStates{true, true, true, 5, true, true};
    life_->UpdateActions();
    const MainActionStates& got = parts_.actions;
    EXPECT_EQ(got.dialer, row.expected.dialer);
    EXPECT_EQ(got.firmwareLoader, row.expected.firmwareLoader);
    EXPECT_EQ(got.systemChecks, row.expected.systemChecks);
    EXPECT_EQ(got.importEnabled, row.expected.importEnabled);
    EXPECT_EQ(got.unitCommands, row.expected.unitCommands);
    EXPECT_EQ(got.switchToConnectionsPage, row.expected.switchToConnectionsPage);
}

INSTANTIATE_TEST_SUITE_P(
    UnitLifeCycle, UpdateActionsTable,
    ::testing::Values(
        // Without a unit the import keeps its state and the left bar leaves the tool box.
        ActionsCase{"NoUnit", UnitState::None, {false, false, false, -1, false, true}},
        ActionsCase{"Offline", UnitState::Offline, {false, false, false, 0, true, false}},
        ActionsCase{"Online", UnitState::Online, {true, true, true, 1, true, false}}),
    [](const auto& test) { return std::string(test.param.name); });

// A Q47 has a fixed set of 16 meter entries, disabled at first. Microphone 9 exists and 10 does
// not, which pins the upper end of the channel range.
TEST_F(UnitLifeCycleTest, MeterEnablesOfAQ47) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    EXPECT_EQ(meters_.entries().size(), 9u + 2u + 3u + 1u + 1u);
    for (const auto& entry : meters_.entries()) EXPECT_FALSE(entry.enabled);
    EXPECT_TRUE(meters_.MeterEnableExists(GRP_MIC, 9, MT_PREGAIN));
    EXPECT_FALSE(meters_.MeterEnableExists(GRP_MIC, 10, MT_PREGAIN));
    EXPECT_TRUE(meters_.MeterEnableExists(GRP_OUTPUT, 3, MT_POSTGAIN));
    EXPECT_TRUE(meters_.MeterEnableExists(GRP_TELCOTX, 1, MT_POSTGAIN));
}

TEST_F(UnitLifeCycleTest, MeterEnablesOfAQ45CountChannelsWithTheUnit) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
    const UnitLifeCycle::Unit unit = life_->currentUnit();
    // The fixed part is 84: 80 for 16 microphones with five meters each, and one for each of the
    // four USB and headset groups checked at the end. The rest depends on the channel counts the
    // unit reports.
    std::size_t expected = 16 * 5 + 4;
    for (const EGroup group : {GRP_LINE_INPUT, GRP_OUTPUT, GRP_TELCORX, GRP_TELCOTX}) {
        std::int16_t count = 0;
        check(unit.get_ChannelCount(group, &count));
        expected += static_cast<std::size_t>(count);
        // The last channel must be there and the one after it must not, which catches a count that
        // is off by one in either direction.
        EXPECT_TRUE(meters_.MeterEnableExists(group, count, MT_POSTGAIN)) << group;
        EXPECT_FALSE(
            meters_.MeterEnableExists(group, static_cast<std::int16_t>(count + 1), MT_POSTGAIN));
    }
    std::int16_t blocks = 0;
    check(unit.get_ChannelCount(GRP_PROC_BLOCK, &blocks));
    ASSERT_GT(blocks, 0);
    // Three meters for each processing block, so a unit with 2 blocks would add 6 entries.
    expected += 3u * static_cast<std::size_t>(blocks);
    EXPECT_EQ(meters_.entries().size(), expected);
    EXPECT_TRUE(meters_.MeterEnableExists(GRP_MIC, 16, MT_ERL_ERLE));
    EXPECT_TRUE(meters_.MeterEnableExists(GRP_PROC_BLOCK, blocks, MT_OUTPUT));
    for (const EGroup group : {GRP_USB_OUT, GRP_USB_IN, GRP_HEADSET_OUT, GRP_HEADSET_IN})
        EXPECT_TRUE(meters_.MeterEnableExists(group, 1, MT_POSTGAIN)) << group;
}

// A relative name on the command line is the program's working folder's, which the
// server does not share: the server gets the full path. A path with a name that is not
// UTF-8 text (U+FFFD as the program receives it) cannot be used, and the box says so.
TEST_F(UnitLifeCycleTest, TheCommandLineNamesADocumentRelativelyOrByANameThatIsNotUtf8) {
    platform::testing::TempFolder folder;
    const QString file = QString::fromStdString((folder.path() / "room.q45").string());
    {
        // Writes a real document with a unit of its own, released at the end of the block, so that
        // there is something for the relative name to open.
        const InProcessServer::Unit made = server_.CreateQ45(false);
        check(ITANDUQ45Proxy(made.object)
                  .SaveDocument(file.toStdU16String(), platform::com::VARIANT_TRUE));
    }
    const QString notUtf8 =
        QString::fromStdString(folder.path().string()) + QStringLiteral("/caf\uFFFD/room.q45");
    // The name is turned down before any unit is opened, and the box text comes from the same
    // function the program uses.
    life_->OpenCommandLineDocument({notUtf8});
    EXPECT_FALSE(life_->hasUnit());
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, UnitLifeCycle::notUtf8PathText(notUtf8));
    EXPECT_TRUE(presenter_.boxes[0].text.contains("not UTF-8"));

    const QString before = QDir::currentPath();
    // The working folder belongs to the whole process. It is put back right after the call and
    // before the next ASSERT, which could leave the test early.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.path().string())));
    life_->OpenCommandLineDocument({QStringLiteral("room.q45")});
    QDir::setCurrent(before);
    ASSERT_TRUE(life_->hasUnit()) << presenter_.boxes.back().text.toStdString();
    platform::UString name;
    check(life_->currentUnit().get_DocumentName(&name));
    // Equal to the full path although a bare file name was passed, so the life cycle completed it
    // before the server saw it.
    EXPECT_EQ(QString::fromStdU16String(name), file);
}

TEST_F(UnitLifeCycleTest, TheCommandLineOpensTheDocumentItNames) {
    platform::testing::TempFolder folder;
    const QString file = QString::fromStdString((folder.path() / "room.q45").string());
    {
        const InProcessServer::Unit made = server_.CreateQ45(false);
        const ITANDUQ45Proxy unit(made.object);
        check(unit.put_Name(u"Boardroom"));
        check(unit.SaveDocument(file.toStdU16String(), platform::com::VARIANT_TRUE));
    }
    QStringList opened;
    life_->setDocumentOpened([&](const QString& name) { opened << name; });

    // Neither an empty argument list nor a path where no document exists leaves a unit behind.
    life_->OpenCommandLineDocument({});
    life_->OpenCommandLineDocument({QString::fromStdString((folder.path() / "none.q45").string())});
    EXPECT_FALSE(life_->hasUnit());

    life_->OpenCommandLineDocument({file});
    ASSERT_TRUE(life_->hasUnit());
    EXPECT_EQ(life_->unitType(), ID_TANDUQ45);
    EXPECT_EQ(life_->state(), UnitState::Offline);
    // The callback ran once, for the document that opened, and not for the two attempts before it.
    EXPECT_EQ(opened, QStringList{file});
    platform::UString name;
    check(life_->currentUnit().get_Name(&name));
    // The name was set as "Boardroom" and comes back in capitals, so compare names in upper case
    // after a unit has held them.
    EXPECT_EQ(QString::fromStdU16String(name).toStdString(), "BOARDROOM");
}

}  // namespace
}  // namespace shell::test
