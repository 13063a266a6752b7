/*
 * Runs one table of refused calls, and a check of how a fired event comes back, against two
 * different servers. Each test fills a World with a Q45 and a locator proxy and hands it to the
 * same two helpers, so nothing in them may depend on where the server runs. A refusal surfaces as
 * a ServerError, whose code and text are compared exactly with the row. Events arrive through the
 * GUI thread's queue, so the tests must pump it while they wait.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerAccess.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUUnit.h"
#include "program/testing/InProcessServer.h"
#include "server/app/tests/ServerFixture.h"

// The refusals the program meets, the same code and text from the server's classes
// hosted in the test process and from the server as built talking to unitsim.
namespace testing_support::test {
namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;
using client::check;
using client::ServerError;

// Processes the GUI thread's events until `done` holds (bounded in real time).
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    // The condition is tested before the deadline, so one that already holds returns true without
    // processing an event. Each pass spends at most about 10 ms on events before testing again,
    // which also lets a condition poll something that raises no event.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// What the table needs of a world: a Q45 and the locator.
struct World {
    ITANDUQ45Proxy q45;
    ITANDULocatorProxy locator;
};

// The default, code 0 with empty text, stands for a call that was not refused.
struct Outcome {
    std::uint16_t code = 0;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome.
// A mismatch then prints as (2, "Invalid IP Address.") instead of raw bytes.
void PrintTo(const Outcome& outcome, std::ostream* os) {
    *os << "(" << outcome.code << ", \"" << outcome.text << "\")";
}

struct Row {
    const char* name;
    std::function<void(const World&)> call;
    Outcome expected;
};

// Built once and shared by both tests. Each row fetches the objects it needs from the World it is
// given and keeps none, so rows can be added or reordered freely.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows{
        {"channel Name of 33 characters",
         [](const World& w) {
             ITANDUMicProxy mic;
             check(w.q45.get_TANDUMic(1, &mic));
             check(mic.put_Name(std::u16string(33, u'x')));
         },
         {2, "Too many characters."}},
        {"Gain 20.5 on an input",
         [](const World& w) {
             ITANDUInputProxy input;
             check(w.q45.get_TANDUInput(1, &input));
             // Half a unit above the upper bound of 20.00 that the expected text names.
             check(input.put_Gain(20.5f));
         },
         {2, "Value must be between -65.00 and 20.00."}},
        {"Mute 3",
         [](const World& w) {
             ITANDUMicProxy mic;
             check(w.q45.get_TANDUMic(2, &mic));
             // The cast carries a number one past TOGGLE(2) through the typed parameter, so that
             // the refusal comes from the server's range check.
             check(mic.put_Mute(static_cast<EOnOffToggle>(3)));
         },
         {2, "Value must be between OFF(0) and TOGGLE(2)."}},
        {"AddEntry with a letter in the number",
         [](const World& w) {
             ITANDUPhoneBookProxy book;
             check(w.q45.get_TANDUPhoneBook(&book));
             check(book.AddEntry(0, u"Bob", u"12a"));
         },
         {2, "DTMF Values must be 0-9, #, *, or comma."}},
        {"GetUnitTypeByDocument without a name",
         [](const World& w) {
             eObjectType type = ID_TANDUNone;
             check(w.locator.get_GetUnitTypeByDocument(u"", &type));
         },
         {2, "No document name was specified to load."}},
        {"IPAddr 1.2.3",
         [](const World& w) { check(w.q45.put_IPAddr(u"1.2.3")); },
         {2, "Invalid IP Address."}},
        {"matrix Level 13",
         [](const World& w) {
             ITANDUMatrixProxy matrix;
             check(w.q45.get_TANDUMatrix(&matrix));
             // One above the upper bound of 12. The expected text gives the upper bound first and
             // has no closing period; the comparison is exact, so both matter.
             check(matrix.put_Level(1, GRP_MIC, 1, GRP_OUTPUT, 13.f));
         },
         {2, "Level must be 12 to -60.0"}},
        {"a microphone's filter 4",
         [](const World& w) {
             ITANDUMicProxy mic;
             check(w.q45.get_TANDUMic(1, &mic));
             ITANDUFilterProxy filter;
             check(mic.get_GetFilter(4, &filter));
         },
         {2, "Node must be 1-n."}},
    };
    return rows;
}

// An accepted call fails twice: once as "accepted", and again because got is still (0, "") while
// the row expects code 2. Both failures are non-fatal, so the remaining rows still run, and the
// trace names the row concerned. Only ServerError is caught here; another exception leaves the
// loop and ends the test.
void RunTable(const World& world) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        Outcome got;
        try {
            row.call(world);
            ADD_FAILURE() << "accepted";
        } catch (const ServerError& error) {
            got = {error.serverCode(), error.text().toStdString()};
        }
        EXPECT_EQ(got, row.expected);
    }
}

// FireDataChanged reaches the caller's own wrapper once, queued behind the call.
void RunOwnEcho(const World& world) {
    client::TTANDUUnit wrapper;
    wrapper.bind(world.q45);
    int received = 0;
    // Only PRP_NAME is counted, so reports about other properties cannot upset the count.
    QObject::connect(&wrapper, &client::TTANDUUnit::DataChanged,
                     [&](EPropertyOrd ordinal) { received += ordinal == PRP_NAME ? 1 : 0; });
    const auto names = [&] { return received; };
    check(world.q45.FireDataChanged(PRP_NAME));
    // No events have been pumped since the call, so a count above 0 here would mean the report was
    // delivered directly.
    EXPECT_EQ(names(), 0) << "not inside the call";
    ASSERT_TRUE(RunEventsUntil([&] { return names() >= 1; }));
    // A second round of the GUI thread's events brings no second one.
    RunEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(names(), 1);
    wrapper.unbind();
}

TEST(ContractTable, InProcess) {
    // Declared first so that it is destroyed last: the proxies in world go first, then the server,
    // then the executor the server was given.
    client::QtExecutor executor;
    InProcessServer server(executor.executor());
    World world;
    world.q45 = ITANDUQ45Proxy(server.CreateQ45().object);
    platform::com::ComPtr<platform::com::IDispatch> locator;
    ASSERT_EQ(server.Create(CLSID_TANDULocator, &locator), S_OK);
    world.locator = ITANDULocatorProxy(locator);
    RunTable(world);
    RunOwnEcho(world);
}

// The server as built, registered in a world of its own and activated by the
// program's ServerAccess; its Q45 object talks to unitsim.
class ContractTableProcess : public ::testing::Test {
  protected:
    ContractTableProcess() {
        // The environment is set before the registration run and before ServerAccess is created,
        // so that both work in this test's own world. A constructor cannot use ASSERT macros, so
        // the outcomes are kept in registered_ and connection_ for the test body to assert.
        world_.setApplicationPath(world_.install().string());
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
        ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
        serverapp_testing::ServerProcessRun registration(world_, ORVANTASERVE_TEST_VARIANT,
                                                         {"/RegServer"});
        registered_ = registration.exitCode(20s) == 0;
        const std::string unitsim = (platform::rpc::test::binFolder() / "unitsim").string();
        unit_ = std::make_unique<platform::rpc::test::ChildProcess>(
            std::vector<std::string>{unitsim, "--model", "Q45", "--address", "127.0.0.11", "--port",
                                     "0", "--udp-port", "-1", "--label", "Board room"});
        // With port 0 the port is not known beforehand, so the connection is taken from the line
        // unitsim prints. Cutting four characters removes "tcp ": "tcp a:1" would leave "a:1". No
        // line, or one that starts differently, leaves connection_ empty.
        if (auto line = unit_->readLine(); line && line->starts_with("tcp "))
            connection_ = line->substr(4);
    }
    ~ContractTableProcess() override {
        // The client side goes first, then its connections, then the server, and the simulated
        // unit last, so the server does not lose its unit while still running.
        access_.reset();
        platform::rpc::closeAllConnections();
        // The server that activation started ends before its world goes.
        world_.endServers();
        // A pid of 0 or below would make kill signal a whole group of processes, so it is checked
        // first.
        if (unit_->pid() > 0) ::kill(unit_->pid(), SIGTERM);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("VANTOREL_HOME");
    }
    // Declared before the other members, so it is destroyed after them.
    serverapp_testing::ServerWorld world_;
    bool registered_ = false;
    std::unique_ptr<platform::rpc::test::ChildProcess> unit_;
    std::string connection_;
    client::QtExecutor executor_;
    std::unique_ptr<client::ServerAccess> access_;
};

TEST_F(ContractTableProcess, TheServerAsBuiltWithUnitsim) {
    ASSERT_TRUE(registered_);
    ASSERT_FALSE(connection_.empty());
    access_ = std::make_unique<client::ServerAccess>(
        client::ServerAccess::Options{executor_.executor(), 10s});
    access_->start();
    // Local to the test body, so its proxies are released before the fixture's destructor closes
    // the connections.
    World world;
    world.q45 = access_->createQ45();
    world.locator = access_->locator();

    client::TTANDUUnit unit;
    // Bound and connected to the signal before AsyncConnect, so the finish report cannot slip by
    // unseen.
    unit.bind(world.q45);
    std::vector<std::pair<bool, QString>> finished;
    QObject::connect(
        &unit, &client::TTANDUUnit::AsyncFinish,
        [&](bool success, const QString& text) { finished.emplace_back(success, text); });
    check(world.q45.put_ConnectionType(CONN_TCP));
    check(world.q45.put_ConnectionString(QString::fromStdString(connection_).toStdU16String()));
    check(world.q45.AsyncConnect());
    ASSERT_TRUE(RunEventsUntil([&] { return !finished.empty(); }));
    ASSERT_TRUE(finished[0].first) << finished[0].second.toStdString();
    // A successful finish alone is not enough to go on: the quality is polled until it reads
    // QUALITY_CURRENT. It starts from QUALITY_UNKNOWN in each poll, so a failed read cannot pass
    // on an old value.
    ASSERT_TRUE(RunEventsUntil([&] {
        EQuality quality = QUALITY_UNKNOWN;
        return world.q45.get_Quality(&quality) == S_OK && quality == QUALITY_CURRENT;
    }));
    // Unbound before RunOwnEcho binds a wrapper of its own to the same Q45.
    unit.unbind();

    RunTable(world);
    RunOwnEcho(world);
}

}  // namespace
}  // namespace testing_support::test
