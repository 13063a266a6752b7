/*
 * Runs the client's server access against a real server process, with a simulated unit in the
 * connect test. The tests start access_, reach the server through proxies, and wrap calls in
 * check, which throws ServerError when a call fails. Events reach the wrappers while messages are
 * pumped, so a test connects its handlers first, then makes the call, then waits in WaitFor for
 * flags that the handlers set. The later tests cover a server that is killed, one that was never
 * registered and one that cannot be run.
 */
#include <QThread>
#include <fstream>
#include <set>

#include "platform/clock/Clock.h"
#include "program/client/RunServerCommand.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUMic.h"
#include "program/client/TTANDUUnit.h"
#include "program/client/tests/ClientProcessWorld.h"
#include "program/client/tests/ClientTestSupport.h"
#include "program/shell/EventWait.h"

namespace client::testing {
namespace {

using namespace TANDUServeLib;

// Pumps this thread's messages while it waits, which is what lets queued events reach their
// handlers; a plain sleep would hold them back. The limit is cast to the platform clock's own
// duration to form the deadline.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    return shell::WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(
            std::chrono::duration_cast<platform::Clock::Duration>(limit)),
        done);
}

// Gone or a zombie: a process this test did not start is reaped by another.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // With no stat file, or an empty one, there is no such process any more.
    if (!std::getline(stat, line)) return true;
    // The process name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "12 (a) b) Z 1" the last ')' is at index 8 and the state letter at
    // index 10.
    const auto close = line.rfind(')');
    // The length test keeps the index in range. A line without a state letter counts as a process
    // that still runs.
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// Turns each byte into one code unit, which is right for ASCII text such as a connection string
// but would not decode UTF-8.
platform::UString Text(const std::string& text) {
    return platform::UString(text.begin(), text.end());
}

TEST_F(ClientProcessTest, ConnectFinishesOnTheGuiThreadDuringANestedWait) {
    ASSERT_TRUE(registered_);
    SimulatedUnit sim("Q47");
    // Empty when the simulator did not report a TCP address; without one there is nothing to
    // connect to.
    ASSERT_FALSE(sim.connection().empty());
    access_->start();
    const ITANDUQ47Proxy unit = access_->createQ47();
    TTANDUUnit wrapper;
    // Binding and connecting the handlers both come before AsyncConnect, so its events cannot
    // arrive unheard.
    wrapper.bind(unit);
    bool finished = false;
    bool success = false;
    bool current = false;
    std::set<QThread*> threads;
    QObject::connect(&wrapper, &TTANDUUnit::AsyncFinish, [&](bool ok, const QString&) {
        finished = true;
        success = ok;
        threads.insert(QThread::currentThread());
    });
    QObject::connect(&wrapper, &TTANDUUnit::QualityChanged, [&](EQuality quality) {
        // Latches: once the current quality has been seen, a later change of quality does not
        // clear it.
        current = current || quality == QUALITY_CURRENT;
        threads.insert(QThread::currentThread());
    });
    check(unit.put_ConnectionType(CONN_TCP));
    check(unit.put_ConnectionString(Text(sim.connection())));
    check(unit.AsyncConnect());
    EXPECT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_TRUE(success);
    EXPECT_TRUE(WaitFor([&] { return current; }));
    // Both handlers added the thread they ran on. The set must hold the GUI thread alone, so one
    // event on another thread fails the test, and so would no event at all.
    EXPECT_EQ(threads, std::set<QThread*>{QCoreApplication::instance()->thread()});

    // A block of the connected unit: its refusal comes back with the server's text.
    ITANDUMicProxy mic;
    check(unit.get_TANDUMic(1, &mic));
    RecordingPresenter presenter;
    // The value 3 is one past TOGGLE(2), so the server refuses it. check throws inside the
    // command, and runServerCommand turns that into a false result and one box.
    EXPECT_FALSE(
        runServerCommand(presenter, [&] { check(mic.put_Mute(static_cast<EOnOffToggle>(3))); }));
    // Must stop the test on failure, because the next check indexes the first box.
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text,
              QStringLiteral("Value must be between OFF(0) and TOGGLE(2)."));
}

TEST_F(ClientProcessTest, HandlerCallingIntoTheServerThatRaisesAnotherEventDoesNotDeadlock) {
    ASSERT_TRUE(registered_);
    access_->start();
    const ITANDUQ45Proxy unit = access_->createQ45();
    TTANDUUnit wrapper;
    wrapper.bind(unit);
    std::vector<EPropertyOrd> seen;
    QObject::connect(&wrapper, &TTANDUUnit::DataChanged, [&](EPropertyOrd ordinal) {
        // Recorded before the nested call, so the list keeps the order in which the events
        // arrived.
        seen.push_back(ordinal);
        // Raises the next event while this one is being handled.
        if (ordinal == PRP_NAME) check(unit.FireDataChanged(PRP_MUTE));
    });
    check(unit.FireDataChanged(PRP_NAME));
    EXPECT_TRUE(seen.empty()) << "the event arrives after the call that raised it";
    // The first event is handled inside this wait, its handler calls back into the server, and the
    // same wait must then deliver the second event.
    EXPECT_TRUE(WaitFor([&] { return seen.size() >= 2; }, 10s));
    EXPECT_EQ(seen, (std::vector<EPropertyOrd>{PRP_NAME, PRP_MUTE}));
}

TEST_F(ClientProcessTest, MicNeverBoundGetsAFreeStandingMicrophoneOfTheServer) {
    ASSERT_TRUE(registered_);
    access_->start();
    // No bind call is made, so the object answered below is one the wrapper obtained by itself.
    TTANDUMic mic;
    // Starts at a value the test does not expect, as does the filter count below, so a call that
    // leaves its result unwritten cannot pass.
    eObjectType type = ID_TANDUNone;
    check(mic.object().get_TypeID(&type));
    EXPECT_EQ(type, ID_TANDUMIC);
    EXPECT_TRUE(mic.isBound());
    std::int16_t filters = 0;
    check(mic.object().get_NumFilters(&filters));
    EXPECT_EQ(filters, 3);
}

TEST_F(ClientProcessTest, KilledServerMakesTheNextCallFailWithinASecond) {
    ASSERT_TRUE(registered_);
    access_->start();
    const ITANDUQ47Proxy unit = access_->createQ47();
    const pid_t server = ServingProcess();
    // Must stop the test: kill with a pid of 0 or -1 signals a whole group of processes instead of
    // one.
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    std::optional<ServerError> failure;
    // A call may still succeed just after the kill, so calls repeat until one throws. The 5 s
    // bound ends the loop when they keep succeeding, and the missing failure is then reported
    // below.
    while (!failure && std::chrono::steady_clock::now() - killed < 5s) {
        try {
            std::int16_t count = 0;
            check(access_->locator().get_Count(CONN_TCP, &count));
        } catch (const ServerError& error) {
            failure = error;
        }
    }
    const auto took = std::chrono::steady_clock::now() - killed;
    ASSERT_TRUE(failure);
    // Tighter than the loop's bound: a failure after 2 s ends the loop with an error in hand but
    // still fails here.
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(failure->disconnected());
    EXPECT_EQ(failure->text(), lostConnectionText());

    // Every later call fails at once, and no new server is started behind the program.
    const auto before = std::chrono::steady_clock::now();
    // This proxy was created before the kill, so an object already held must refuse as well as a
    // new one.
    try {
        check(unit.AsyncConnect());
        ADD_FAILURE() << "a call on a lost connection succeeded";
    } catch (const ServerError& error) {
        EXPECT_EQ(error.text(), lostConnectionText());
    }
    // Creating an object is the step that could start a server again, so it has to throw too.
    EXPECT_THROW(access_->createQ45(), ServerError);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    // No other server answers (a connect may still reach the killed one's socket for
    // a moment, named by its creator).
    ASSERT_TRUE(serverapp_testing::eventually([&] { return Ended(server); }, 5s));
    const pid_t serving = ServingProcess();
    EXPECT_TRUE(serving == 0 || serving == server) << serving;
}

// Passes false to the fixture, which then skips the registration run; registered_ stays false, and
// these tests do not assert it.
class UnregisteredServerTest : public ClientProcessTest {
  protected:
    UnregisteredServerTest() : ClientProcessTest(false) {}
};

// On a home where the server never ran, the program reaches the server installed
// beside it (which registers itself as it starts).
TEST_F(UnregisteredServerTest, TheServerBesideTheProgramServesWhereNoneWasRegistered) {
    access_->start();
    EXPECT_TRUE(access_->started());
    EXPECT_GT(ServingProcess(), 0);
    platform::rpc::ClassRegistration registration;
    EXPECT_EQ(platform::rpc::readClassRegistration(CLSID_TANDULocator, registration),
              platform::com::S_OK);
}

// A registration whose server cannot be run: the program names the server and why.
TEST_F(UnregisteredServerTest, ServerThatCannotBeReachedIsNamedWithTheReason) {
    platform::Registry registry = world_.registry();
    // Both classes name the same program, so activating either one leads to the same server that
    // cannot be run.
    for (const auto& clsid : {CLSID_TANDULocator, CLSID_TANDUClipBoard}) {
        const std::string key = "CLSID\\" + clsid.toString();
        registry.writeString(platform::RegHive::ClassesRoot, key, "AppID",
                             APPID_TANDUServe.toString());
        registry.writeString(platform::RegHive::ClassesRoot, key + "\\LocalServer32", "",
                             (world_.install() / "OrvantaServe").string());
    }
    try {
        access_->start();
        FAIL() << "a server that cannot be run was reached";
    } catch (const ServerError& error) {
        RecordingPresenter presenter;
        EXPECT_NE(ServerAccess::reportUnreachable(presenter, error), 0);
        // Exactly one box: the failure is neither swallowed nor reported twice.
        ASSERT_EQ(presenter.boxes.size(), 1u);
        EXPECT_TRUE(presenter.boxes[0].text.contains(QStringLiteral("OrvantaServe")));
        EXPECT_TRUE(presenter.boxes[0].text.contains(error.text()));
        EXPECT_FALSE(error.text().isEmpty());
        EXPECT_EQ(presenter.boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(presenter.boxes[0].style, shell::BoxStyle::fromFlags(16));
    }
    // A failed start must leave the access unstarted.
    EXPECT_FALSE(access_->started());
}

}  // namespace
}  // namespace client::testing
