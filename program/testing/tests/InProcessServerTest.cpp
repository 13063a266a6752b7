/*
 * Drives the in-process server through its COM proxies, with a scripted link answering for each
 * unit's hardware. A typical test creates a unit, scripts its link, and then either lets the link
 * settle and reads the unit back, or runs the event queue until an expected line reaches the
 * recorder. Events run only when the test's own thread runs the queue, so an event has to be
 * pumped before it can be asserted. The last tests cover lifetimes, where a link outlives its unit
 * or a unit is held while the server ends, and a list lock that times out on a manual clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/com/ErrorInfo.h"
#include "platform/rpc/RpcErrors.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/TimeRuns.h"
#include "program/testing/InProcessServer.h"
#include "program/testing/tests/TestSinks.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace testing_support::test {
namespace {

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::IDispatch;

// Every test gets a fresh queue, server and recorder. The recorder hears nothing until a unit has
// gone through Watched.
class InProcessServerTest : public ::testing::Test {
  protected:
    InProcessServerTest() { ComObject<SiteRecorder>::create(&site_); }

    // A unit whose events the test records.
    InProcessServer::Unit Watched(InProcessServer::Unit unit) {
        // Advise gives 0 when the sink could not be joined, so a unit that cannot report fails
        // here and not as a timeout later. This is an EXPECT because a fatal assertion can only be
        // used in a function returning void.
        EXPECT_NE(Advise(unit.object, DIID_ITANDUSiteEvents, site_.get()), 0u);
        return unit;
    }
    // Runs queued events until exactly this line has been recorded, within RunUntil's ten seconds.
    // A line recorded earlier satisfies it at once, so a test waiting for a repeat has to clear
    // the lines first.
    bool Saw(const std::string& line) {
        return events_.RunUntil([&] { return site_->Has(line); });
    }

    // Declared before the server because the executor points back to this queue. Members are
    // destroyed in reverse order, so the server is gone before the queue it posts to.
    EventQueue events_;
    InProcessServer server_{events_.executor()};
    ComPtr<ComObject<SiteRecorder>> site_;
};

TEST_F(InProcessServerTest, AQ45OpensConnectedAndReadInOneLine) {
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    EQuality quality = QUALITY_UNKNOWN;
    ASSERT_EQ(unit.get_Quality(&quality), S_OK);
    EXPECT_EQ(quality, QUALITY_CURRENT);
    platform::com::VariantBool comm;
    ASSERT_EQ(unit.get_HasComm(&comm), S_OK);
    EXPECT_TRUE(comm.isTrue());
    std::int16_t outputs = 0;
    ASSERT_EQ(unit.get_ChannelCount(GRP_OUTPUT, &outputs), S_OK);
    EXPECT_EQ(outputs, 8);
    EXPECT_FALSE(q45.link->Sent(kdp::cmd::PUTGET).empty()) << "the record and the blocks were read";

    auto q47 = server_.CreateQ47();
    ITANDUQ47Proxy other(q47.object);
    ASSERT_EQ(other.get_Quality(&quality), S_OK);
    EXPECT_EQ(quality, QUALITY_CURRENT);
    ASSERT_EQ(other.get_ChannelCount(GRP_OUTPUT, &outputs), S_OK);
    EXPECT_EQ(outputs, 3);
}

TEST_F(InProcessServerTest, ConnectSucceedsFailsOrAsksForALogin) {
    // Passing false leaves the unit unconnected, so the three connects counted at the end are all
    // the test's own.
    auto q45 = Watched(server_.CreateQ45(false));
    ITANDUQ45Proxy unit(q45.object);
    unit.put_ConnectionType(CONN_TCP);
    unit.put_ConnectionString(u"10.0.0.9:23");

    q45.link->ConnectFails("Could not open the port.");
    ASSERT_EQ(unit.AsyncConnect(), S_OK);
    // Even if the attempt has already failed, its event waits in the queue and is recorded only
    // when Saw runs it.
    EXPECT_FALSE(site_->Has("AsyncFinish 0 Could not open the port.")) << "not inside the call";
    ASSERT_TRUE(Saw("AsyncFinish 0 Could not open the port."));

    // A login: a wrong answer is asked again, the cancellation marker ends it.
    q45.link->ConnectAsksLogin("admin", "secret");
    ASSERT_EQ(unit.AsyncConnect(), S_OK);
    ASSERT_TRUE(Saw("AsyncRequestUserPassword"));
    unit.put_TCPUser(u"admin");
    unit.put_TCPPass(u"wrong");
    // Without this the next wait would be met by the first request's line, and a missing second
    // request would go unnoticed.
    site_->lines.clear();
    q45.link->ContinueLogin();
    ASSERT_TRUE(Saw("AsyncRequestUserPassword"));
    unit.put_TCPPass(u"{CANCEL}");
    q45.link->ContinueLogin();
    ASSERT_TRUE(Saw("AsyncFinish 0 Cancelled Request")) << ::testing::PrintToString(site_->lines);

    // The next connect first tries what the last attempt used, then asks.
    site_->lines.clear();
    ASSERT_EQ(unit.AsyncConnect(), S_OK);
    ASSERT_TRUE(Saw("AsyncRequestUserPassword"));
    // The user name is still the one put before the first login, so only the password has to
    // change.
    unit.put_TCPPass(u"secret");
    q45.link->ContinueLogin();
    ASSERT_TRUE(Saw("AsyncFinish 1 Connection Successful."));
    platform::com::VariantBool comm;
    ASSERT_EQ(unit.get_HasComm(&comm), S_OK);
    EXPECT_TRUE(comm.isTrue());
    // One entry for each AsyncConnect: the failed, the cancelled and the successful one. Asking
    // again for a login within an attempt adds none.
    ASSERT_EQ(q45.link->Connects().size(), 3u);
    EXPECT_EQ(q45.link->Connects().back(), (std::pair<int, std::string>{CONN_TCP, "10.0.0.9:23"}));
    EXPECT_TRUE(q45.link->Settle());
}

TEST_F(InProcessServerTest, DisconnectEndsOrNeverEndsAndALostLinkIsOneError) {
    auto q45 = Watched(server_.CreateQ45());
    ITANDUQ45Proxy unit(q45.object);
    platform::com::VariantBool comm;

    q45.link->DisconnectEnds(false);
    ASSERT_EQ(unit.AsyncDisconnect(), S_OK);
    // Settling comes before running the queue: once the link has no work left, whatever it raised
    // is already queued, and the absence of a finish means something.
    ASSERT_TRUE(q45.link->Settle());
    events_.RunPending();
    EXPECT_FALSE(site_->Has("AsyncFinish 1 Connection Closed."));
    ASSERT_EQ(unit.get_HasComm(&comm), S_OK);
    EXPECT_TRUE(comm.isTrue()) << "a disconnect that never ends leaves the link up";

    q45.link->DisconnectEnds(true);
    ASSERT_EQ(unit.AsyncDisconnect(), S_OK);
    ASSERT_TRUE(Saw("AsyncFinish 1 Connection Closed."));
    ASSERT_EQ(unit.get_HasComm(&comm), S_OK);
    EXPECT_FALSE(comm.isTrue());

    ASSERT_EQ(unit.AsyncConnect(), S_OK);
    ASSERT_TRUE(Saw("AsyncFinish 1 Connection Successful."));
    // The second loss finds the link already down, and must not raise a second error.
    q45.link->LoseLink();
    q45.link->LoseLink();
    ASSERT_TRUE(Saw("AsyncError -111 Remote Disconnect"));
    // Saw stops at the first matching line, so the link is settled and the queue run once more
    // before counting. Otherwise a duplicate could still be on its way.
    ASSERT_TRUE(q45.link->Settle());
    events_.RunPending();
    EXPECT_EQ(site_->Count("AsyncError -111 Remote Disconnect"), 1u);
    ASSERT_EQ(unit.get_HasComm(&comm), S_OK);
    EXPECT_FALSE(comm.isTrue());
}

TEST_F(InProcessServerTest, TheUnitReportsGatesAMuteARingAndItsName) {
    auto q45 = Watched(server_.CreateQ45());
    ITANDUQ45Proxy unit(q45.object);

    // Bit n-1 stands for gate n: 0b101 sets bits 0 and 2, so gates 1 and 3 read open and gate 2
    // reads shut.
    q45.link->ReportGates(0b101);
    ASSERT_TRUE(Saw("DataChanged " + std::to_string(PRP_GATESTATUS)));
    platform::com::VariantBool open;
    ASSERT_EQ(unit.get_GateStatus(1, &open), S_OK);
    EXPECT_TRUE(open.isTrue());
    ASSERT_EQ(unit.get_GateStatus(2, &open), S_OK);
    EXPECT_FALSE(open.isTrue());
    ASSERT_EQ(unit.get_GateStatus(3, &open), S_OK);
    EXPECT_TRUE(open.isTrue());

    q45.link->ReportName("Boardroom");  // a name the unit name rule takes
    ASSERT_TRUE(Saw("DataChanged " + std::to_string(PRP_NAME)));
    platform::UString name;
    ASSERT_EQ(unit.get_Name(&name), S_OK);
    EXPECT_EQ(name, u"Boardroom");

    ITANDUMicProxy mic;
    ASSERT_EQ(unit.get_TANDUMic(2, &mic), S_OK);
    q45.link->ReportMute(2, GRP_MIC, true);
    // The mute is read back from the unit and not from an event, so settling the link is enough
    // and the queue need not run.
    ASSERT_TRUE(q45.link->Settle());
    // Starts at the opposite of the expected value, so a getter that succeeds without writing
    // anything still fails the check.
    EOnOffToggle muted = TGL_OFF;
    ASSERT_EQ(mic.get_Mute(&muted), S_OK);
    EXPECT_EQ(muted, TGL_ON);

    ITANDUTelcoRxProxy telco;
    ASSERT_EQ(unit.get_TANDUTelcoRx(&telco), S_OK);
    q45.link->ReportRingCycle(RC_BEGIN);
    ASSERT_TRUE(q45.link->Settle());
    ERingCycle cycle = RC_STOP;
    ASSERT_EQ(telco.get_RingCycle(&cycle), S_OK);
    EXPECT_EQ(cycle, RC_BEGIN);
}

TEST_F(InProcessServerTest, EveryPacketTheUnitSendsIsRecorded) {
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    ITANDUMicProxy mic;
    ASSERT_EQ(unit.get_TANDUMic(1, &mic), S_OK);
    // Creating the unit has already sent packets. Clearing them leaves the gain write as the only
    // thing to count.
    q45.link->ClearSent();
    ASSERT_EQ(mic.put_Gain(-6.5f), S_OK);
    // The packet may leave after put_Gain has returned, so the record is read only once the link
    // is idle.
    ASSERT_TRUE(q45.link->Settle());
    const auto gains = q45.link->Sent(kdp::cmd::GAIN);
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(gains[0]->GetChannel(), 1);
    EXPECT_EQ(gains[0]->GetGroup(), static_cast<std::uint32_t>(GRP_MIC));
}

TEST_F(InProcessServerTest, TheLocatorListsWhatTheTestListsAndAnswersAHunt) {
    // The two entries differ in connection type, so a walk over the serial ones finds Rack and
    // then ends, never returning Lobby.
    server_.Locator().List({"10.0.0.7:23", CONN_TCP, ID_TANDUQ45, "Lobby", false});
    server_.Locator().List({"COM2:57600,N,8,1,N", CONN_SERIAL, ID_TANDUQ47, "Rack", true});
    ComPtr<IDispatch> object;
    ASSERT_EQ(server_.Create(CLSID_TANDULocator, &object), S_OK);
    ITANDULocatorProxy locator(object);
    ASSERT_EQ(locator.put_Lock(platform::com::VARIANT_TRUE), S_OK);

    ITANDUConnectionProxy serial;
    ASSERT_EQ(locator.get_GetFirstConnection(CONN_SERIAL, &serial), S_OK);
    ASSERT_TRUE(serial);
    eObjectType type = ID_TANDUNone;
    ASSERT_EQ(serial.get_TypeID(&type), S_OK);
    EXPECT_EQ(type, ID_TANDUQ47);
    platform::UString name;
    ASSERT_EQ(serial.get_Name(&name), S_OK);
    EXPECT_EQ(name, u"Rack");
    platform::com::VariantBool inUse;
    ASSERT_EQ(serial.get_InUse(&inUse), S_OK);
    EXPECT_TRUE(inUse.isTrue());
    ITANDUConnectionProxy next;
    // The walk continues from the connection passed in. Its end is a success with an empty proxy,
    // so a caller has to test the proxy and not the result code.
    ASSERT_EQ(locator.get_GetNextConnection(CONN_SERIAL, serial.dispatch(), &next), S_OK);
    EXPECT_FALSE(next);

    ASSERT_EQ(locator.AsyncFindNetworkUnit(u"conference-1"), S_OK);
    EXPECT_EQ(server_.Locator().Hunts(), std::vector<std::string>{"conference-1"});
}

// The client lets go of a unit and the server frees it: the link the test holds stays
// whole, says its unit has gone, and whatever the test still scripts on it goes nowhere.
TEST_F(InProcessServerTest, ALinkOutlivesItsUnitAndWhatIsScriptedOnItGoesNowhere) {
    auto q45 = server_.CreateQ45();
    ASSERT_TRUE(q45.link->Plugged());
    // Taken while the unit is alive, so the comparison at the end shows that none of the scripted
    // steps sent a packet.
    const std::size_t sent = q45.link->Sent().size();
    q45.object.reset();
    // Releasing the client's reference does not free the unit at once, so the test waits for the
    // link to notice.
    ASSERT_TRUE(platform::testing::eventually([&] { return !q45.link->Plugged(); }));

    // Each step is paired with a name for the failure message. After every one the link must still
    // settle, and HoldUnit must still come back empty.
    const std::vector<std::pair<const char*, std::function<void()>>> script{
        {"a report", [&] { q45.link->ReportGates(0b101); }},
        {"a meter", [&] { InProcessServer::ReportMeter(q45, 1, 1, 0, -20.0F); }},
        {"its pods", [&] { InProcessServer::ReportQ45Pods(q45, true); }},
        {"a lost link", [&] { q45.link->LoseLink(); }},
        {"its quality", [&] { q45.link->SetUnitQuality(QUALITY_CURRENT_ERROR); }},
        {"a login let on", [&] { q45.link->ContinueLogin(); }},
    };
    for (const auto& [what, step] : script) {
        step();
        EXPECT_TRUE(q45.link->Settle()) << what;
        EXPECT_FALSE(q45.link->HoldUnit()) << what;
    }
    EXPECT_EQ(q45.link->Sent().size(), sent);
}

// A unit still held when the server ends (by a call or an event on its way) goes after
// the server has stopped serving: the server's end waits for it, and its link leaves
// it safely whenever it goes.
TEST(InProcessServerEnd, AUnitHeldPastTheConnectionsEndGoesBeforeTheServer) {
    EventQueue events;
    auto server = std::make_unique<InProcessServer>(events.executor());
    auto q45 = server->CreateQ45();
    const auto q47 = server->CreateQ47(false);
    // This is a reference of the test's own, so the unit stays alive when the client's reference
    // is dropped just below.
    ComPtr<IDispatch> held = q45.link->HoldUnit();
    ASSERT_TRUE(held);
    q45.object.reset();

    std::atomic<bool> ended{false};
    // The release has to come from another thread, because server.reset() blocks this one until
    // the held unit has gone.
    std::thread holder([&] {
        // A disconnected answer from the second unit shows that serving has stopped. Only from
        // then on does it say anything that the server has not ended yet.
        EXPECT_TRUE(platform::testing::eventually([&] {
            EQuality quality = QUALITY_UNKNOWN;
            return ITANDUQ47Proxy(q47.object).get_Quality(&quality) ==
                   platform::rpc::RPC_E_DISCONNECTED;
        }));
        // The wait is expected to fail: the full 200 ms must pass without the flag turning true,
        // since the flag is set only after the reset returns.
        EXPECT_FALSE(platform::testing::eventually([&] { return ended.load(); },
                                                   std::chrono::milliseconds(200)))
            << "the server ended with one of its units alive";
        held.reset();
    });
    server.reset();
    ended = true;
    // The thread uses locals of this test by reference, so it has to finish before they go out of
    // scope.
    holder.join();
    EXPECT_FALSE(q45.link->Plugged());
}

TEST(InProcessLocator, ALockWhileAnotherHoldsTheListIsRefusedWithCodeSeven) {
    // Installed before the server is built and removed after it has gone, so the server spends its
    // whole life on the manual clock.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    EventQueue events;
    InProcessServer server(events.executor());
    ComPtr<IDispatch> object;
    ASSERT_EQ(server.Create(CLSID_TANDULocator, &object), S_OK);
    ITANDULocatorProxy locator(object);

    server.Locator().HoldList();
    // The Lock waits for the held list on the clock: time runs on, past its 5 s, until
    // the Lock has given up, however late its wait begins on a loaded machine.
    EXPECT_EQ(platform::testing::whileTimeRuns(
                  clock, clock.waiterCount(), std::chrono::seconds(6),
                  [&] { return locator.put_Lock(platform::com::VARIANT_TRUE); }),
              platform::com::makeHResult(0x80040007u));
    // Read straight after the refusal, before another call can replace the error text.
    const auto info = platform::com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description, u"Lock Failed");
    // With the list released the same call succeeds, which ties the refusal to the held list and
    // not to the locator itself.
    server.Locator().ReleaseList();
    EXPECT_EQ(locator.put_Lock(platform::com::VARIANT_TRUE), S_OK);
}

}  // namespace
}  // namespace testing_support::test
