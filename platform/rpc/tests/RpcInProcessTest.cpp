// The server in this process, its clients over real sockets: cases that need to
// reach into the server or to play a misbehaving client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "RawClient.h"
#include "RpcTestEnvironment.h"
#include "RpcTestItem.h"
#include "idl/RpcTestLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/com/Module.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/Wire.h"
#include "platform/testing/Eventually.h"

namespace platform::rpc::test {
namespace {

using RpcTestLib::IRpcItemProxy;

struct Sink : com::ObjectRoot, RpcTestLib::IRpcItemEventsSink {
    using Interfaces = com::InterfaceList<RpcTestLib::IRpcItemEventsSink>;
};

struct CountingSink : com::ObjectRoot, RpcTestLib::IRpcItemEventsSink {
    using Interfaces = com::InterfaceList<RpcTestLib::IRpcItemEventsSink>;
    std::atomic<int> calls{0};
    HRESULT Changed(std::int32_t, const UString&) override {
        ++calls;
        return com::S_OK;
    }
};

// The most memory this process has held at once (its peak resident size).
std::size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

class RpcInProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RpcServerOptions options;
        options.eventAckTimeout = std::chrono::milliseconds(200);
        restart(options);
    }
    void TearDown() override { server_->stop(); }

    // The fixture's server again, with these options, on a socket of its own.
    void restart(RpcServerOptions options) {
        if (server_) server_->stop();
        options.socketPath = env_.runtime() / ("test" + std::to_string(++servers_) + ".sock");
        server_ = std::make_unique<RpcServer>(RpcTestLib::APPID_RpcTestServe, options);
        ASSERT_EQ(RpcTestLib::registerTestClasses(*server_), com::S_OK);
        ASSERT_EQ(server_->start(), com::S_OK);
    }

    // The server runs a closed connection down on its own thread: wait, bounded.
    bool connectionsRunDown() const {
        return platform::testing::eventually([&] { return server_->connectionCount() == 0; });
    }

    std::shared_ptr<RpcClient> connect() {
        std::shared_ptr<RpcClient> client;
        EXPECT_EQ(RpcClient::connect(server_->socketPath(), &client), com::S_OK);
        return client;
    }

    // A client's shared object, and a raw client with a sink advised on it: what the
    // object raises goes to the raw client too, which acknowledges only when told.
    struct RawSink {
        std::shared_ptr<RpcClient> client;
        com::ComPtr<com::IDispatch> object;
        std::unique_ptr<RawClient> raw;
    };
    RawSink rawSinkOnShared() {
        RawSink made{connect(), {}, nullptr};
        EXPECT_EQ(made.client->createInstance(RpcTestLib::CLSID_RpcShared, &made.object),
                  com::S_OK);
        made.raw = std::make_unique<RawClient>(server_->socketPath());
        const std::uint64_t handle = made.raw->create(RpcTestLib::CLSID_RpcShared);
        EXPECT_NE(handle, 0u);
        EXPECT_NE(made.raw->advise(handle, RpcTestLib::DIID_IRpcItemEvents), 0u);
        return made;
    }

    RpcTestEnvironment env_;
    std::unique_ptr<RpcServer> server_;
    int servers_ = 0;
};

TEST_F(RpcInProcessTest, SecondServerOnTheSocketIsRefusedAndAStaleOneReplaced) {
    RpcServerOptions options;
    options.socketPath = server_->socketPath();
    RpcServer second(RpcTestLib::APPID_RpcTestServe, options);
    EXPECT_EQ(second.start(), RPC_E_SERVER_RUNNING);
    server_->stop();
    // A socket file nobody answers on (as a crashed server leaves it).
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, options.socketPath.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    EXPECT_EQ(second.start(), com::S_OK);
    second.stop();
}

TEST_F(RpcInProcessTest, SameObjectKeepsOneHandleAndOneStandIn) {
    auto client = connect();
    com::ComPtr<com::IDispatch> a, b;
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcShared, &a), com::S_OK);
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcShared, &b), com::S_OK);
    EXPECT_EQ(a.get(), b.get());
    com::ComPtr<com::IDispatch> c;
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcItem, &c), com::S_OK);
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(client->createInstance(com::makeGuid("{5B1E7C40-00FF-4D2A-8E61-2C9F0A7B3D01}"), &c),
              com::REGDB_E_CLASSNOTREG);
    // Released references let the objects go: only the one class object's cache is left.
    a.reset();
    b.reset();
    c.reset();
    client->close();
    EXPECT_TRUE(connectionsRunDown());
}

TEST_F(RpcInProcessTest, ClientCannotUnadviseAnotherClientsSink) {
    auto first = connect();
    auto second = connect();
    com::ComPtr<com::IDispatch> mine, theirs;
    ASSERT_EQ(first->createInstance(RpcTestLib::CLSID_RpcShared, &mine), com::S_OK);
    ASSERT_EQ(second->createInstance(RpcTestLib::CLSID_RpcShared, &theirs), com::S_OK);
    com::ComPtr<com::ComObject<Sink>> sink;
    com::ComObject<Sink>::create(&sink);
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<com::IConnectionPoint> point, otherPoint;
    ASSERT_EQ(mine.as(&container), com::S_OK);
    ASSERT_EQ(container->FindConnectionPoint(RpcTestLib::DIID_IRpcItemEvents, &point), com::S_OK);
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), com::S_OK);
    ASSERT_EQ(theirs.as(&container), com::S_OK);
    ASSERT_EQ(container->FindConnectionPoint(RpcTestLib::DIID_IRpcItemEvents, &otherPoint),
              com::S_OK);
    EXPECT_EQ(otherPoint->Unadvise(cookie), com::CONNECT_E_NOCONNECTION);
    EXPECT_EQ(container->FindConnectionPoint(com::IDispatch::kIid, &otherPoint),
              com::CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(cookie), com::S_OK);
}

// A client that advises a sink and then never acknowledges: the server's event call
// gives up after its time-out and the other sinks still get theirs.
TEST_F(RpcInProcessTest, UnacknowledgedEventTimesOutWithoutHoldingUpTheServer) {
    const auto [client, object, raw] = rawSinkOnShared();
    ASSERT_FALSE(HasFailure());

    std::int32_t delivered = -1;
    EXPECT_EQ(IRpcItemProxy(object).Raise(3, u"", &delivered), com::S_OK);
    EXPECT_EQ(delivered, 0);
}

TEST_F(RpcInProcessTest, AFailedCallNeverCarriesAnEarlierCallsErrorText) {
    auto client = connect();
    com::ComPtr<com::IDispatch> object;
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcItem, &object), com::S_OK);
    IRpcItemProxy item(object);
    EXPECT_TRUE(com::failed(item.Refuse(5)));
    server_->stop();
    std::int32_t value = 0;
    EXPECT_EQ(item.get_Long(&value), RPC_E_DISCONNECTED);
    EXPECT_FALSE(com::takeErrorInfo().has_value());
}

// A same-user client that advises a sink and then stops reading: once its socket is
// full, an event's write to it must still end within the acknowledgement time-out.
TEST_F(RpcInProcessTest, AClientThatStopsReadingCannotHoldAnEventCall) {
    const auto [client, object, raw] = rawSinkOnShared();
    ASSERT_FALSE(HasFailure());

    // From here the raw client reads nothing; an event larger than its socket holds.
    auto raised = std::async(std::launch::async, [&] {
        std::int32_t delivered = -1;
        return IRpcItemProxy(object).Raise(3, UString(1 << 20, u'x'), &delivered);
    });
    EXPECT_EQ(raised.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    raised.wait();
}

// A client that floods calls and never reads their replies: what waits for it is
// bounded and its connection closed, and no thread serving another client waits on it.
TEST_F(RpcInProcessTest, AClientThatFloodsAndNeverReadsLeavesOthersTheirUsualLatency) {
    // The default bounds, as the device server runs with them.
    restart({});
    auto client = connect();
    com::ComPtr<com::IDispatch> object;
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcItem, &object), com::S_OK);
    IRpcItemProxy item(object);

    RawClient flood(server_->socketPath());
    const std::uint64_t handle = flood.create(RpcTestLib::CLSID_RpcItem);
    ASSERT_NE(handle, 0u);
    std::vector<std::uint8_t> frame;
    std::vector<com::Variant> text{com::Variant(UString(64 * 1024, u'f'))};
    wire::Message reply;
    ASSERT_TRUE(wire::encodeInvoke(wire::FrameType::Invoke, 2, handle, 5,
                                   com::InvokeKind::PropertyPut, false, text, flood, frame));
    ASSERT_TRUE(flood.exchange(frame, reply));
    // Each reply carries 128 KiB: 400 of them are far more than a socket or the
    // connection's outbox holds.
    ASSERT_TRUE(wire::encodeInvoke(wire::FrameType::Invoke, 3, handle, 5,
                                   com::InvokeKind::PropertyGet, true, {}, flood, frame));
    std::vector<std::uint8_t> burst;
    for (int i = 0; i < 400; ++i) burst.insert(burst.end(), frame.begin(), frame.end());
    ASSERT_TRUE(flood.send(burst));

    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 30; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::int32_t value = -1;
        EXPECT_EQ(item.put_Long(i), com::S_OK);
        EXPECT_EQ(item.get_Long(&value), com::S_OK);
        EXPECT_EQ(value, i);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(slowest, std::chrono::seconds(1));
    // Only now does the flooding client look (reading earlier would make room).
    EXPECT_TRUE(platform::testing::eventually([&] { return server_->connectionCount() == 1; },
                                              std::chrono::seconds(20)));
    EXPECT_TRUE(flood.closedWithin(std::chrono::seconds(10)));
}

// Each client holds one reader; past the cap a connection is refused with one log
// line, and a place that frees is taken again.
TEST_F(RpcInProcessTest, ConnectionsPastTheCapAreRefusedWithALogLine) {
    std::mutex mutex;
    std::vector<std::string> lines;
    RpcServerOptions options;
    options.socketPath = env_.runtime() / "cap.sock";
    options.maxConnections = 2;
    options.log = [&](const std::string& line) {
        std::lock_guard guard(mutex);
        lines.push_back(line);
    };
    RpcServer server(RpcTestLib::APPID_RpcTestServe, options);
    ASSERT_EQ(RpcTestLib::registerTestClasses(server), com::S_OK);
    ASSERT_EQ(server.start(), com::S_OK);
    std::shared_ptr<RpcClient> first, second;
    com::ComPtr<com::IDispatch> object;
    ASSERT_EQ(RpcClient::connect(options.socketPath, &first), com::S_OK);
    ASSERT_EQ(first->createInstance(RpcTestLib::CLSID_RpcItem, &object), com::S_OK);
    ASSERT_EQ(RpcClient::connect(options.socketPath, &second), com::S_OK);
    ASSERT_EQ(second->createInstance(RpcTestLib::CLSID_RpcItem, &object), com::S_OK);

    for (int i = 0; i < 2; ++i) {
        RawClient third(options.socketPath);
        EXPECT_EQ(third.create(RpcTestLib::CLSID_RpcItem), 0u);
        EXPECT_TRUE(third.closedWithin(std::chrono::seconds(5)));
    }
    {
        std::lock_guard guard(mutex);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "connection refused: 2 connections are open, the most this server takes");
    }
    std::int32_t value = 0;
    EXPECT_EQ(IRpcItemProxy(object).get_Long(&value), com::S_OK);

    object.reset();
    first->close();
    ASSERT_TRUE(platform::testing::eventually([&] { return server.connectionCount() == 1; }));
    RawClient again(options.socketPath);
    EXPECT_NE(again.create(RpcTestLib::CLSID_RpcItem), 0u);
    second->close();
    server.stop();
}

// A header that announces the largest frame, then a few bytes: the reader holds only
// what came, and ends the connection once the rest is overdue.
TEST_F(RpcInProcessTest, AHalfSentFrameHoldsOnlyItsBytesAndEndsAfterItsTimeLimit) {
    ManualClock clock;
    RpcServerOptions options;
    options.clock = &clock;
    restart(options);
    const std::size_t peakBefore = peakResidentBytes();
    std::vector<std::unique_ptr<RawClient>> raws;
    const std::uint32_t length = wire::kMaxBody;
    const std::vector<std::uint8_t> start{static_cast<std::uint8_t>(length),
                                          static_cast<std::uint8_t>(length >> 8),
                                          static_cast<std::uint8_t>(length >> 16),
                                          static_cast<std::uint8_t>(length >> 24),
                                          2,
                                          1,
                                          0,
                                          0,
                                          0,
                                          1,
                                          0,
                                          0};
    for (int i = 0; i < 20; ++i) {
        raws.push_back(std::make_unique<RawClient>(server_->socketPath()));
        ASSERT_TRUE(raws.back()->send(start));
    }
    // The clock moves a second at a time until every reader has seen its partial
    // frame outlast the limit.
    std::size_t closed = 0;
    EXPECT_TRUE(platform::testing::eventually(
        [&] {
            clock.advance(std::chrono::seconds(1));
            closed = 0;
            for (const auto& raw : raws) closed += raw->closedWithin(std::chrono::milliseconds(1));
            return closed == raws.size();
        },
        std::chrono::seconds(20)));
    EXPECT_LT(peakResidentBytes() - peakBefore, std::size_t{64} << 20);
}

// A test moves the process-wide clock far past every bound of a connection while an
// event waits for its acknowledgement: the bounds go by the server's clock (real time
// here), so the client that then acknowledges got its event and keeps its connection.
TEST_F(RpcInProcessTest, MovingTheProcessClockSetsOffNoBoundOfAConnection) {
    ManualClock clock;
    ScopedClock scoped(clock);
    RpcServerOptions options;
    options.eventAckTimeout = std::chrono::seconds(30);
    restart(options);
    const auto [client, object, raw] = rawSinkOnShared();
    ASSERT_FALSE(HasFailure());

    auto raised = std::async(std::launch::async, [&] {
        std::int32_t delivered = -1;
        const HRESULT hr = IRpcItemProxy(object).Raise(1, u"", &delivered);
        return com::succeeded(hr) ? delivered : -1;
    });
    wire::Message event;
    ASSERT_TRUE(raw->read(event)) << "the event: " << raw->readFailure();
    ASSERT_EQ(event.type, wire::FrameType::Notify);
    // Had the wait for the acknowledgement gone by the process clock, it would sit in
    // it now, and would have looked at the moved clock before the acknowledgement came:
    // give it the time to, briefly (nothing waits on that clock here).
    const auto brief = std::chrono::milliseconds(500);
    clock.awaitWaiters(1, brief);
    clock.advance(std::chrono::minutes(10));
    platform::testing::eventually([&] { return clock.waiterCount() == 0; }, brief);
    std::vector<std::uint8_t> ack;
    ASSERT_TRUE(wire::encodeAck(event.callId, ack));
    ASSERT_TRUE(raw->send(ack)) << "the acknowledgement: " << std::strerror(errno);
    EXPECT_EQ(raised.get(), 1) << "the acknowledged event counts as delivered";
    EXPECT_NE(raw->create(RpcTestLib::CLSID_RpcItem), 0u)
        << "the client is still served; " << raw->readFailure();
    EXPECT_EQ(server_->connectionCount(), 2u);
}

// The server calls an object the client passed in: a call that wants a result is
// refused with a clear error, a call like an event goes through.
TEST_F(RpcInProcessTest, CallsIntoAClientsObjectThatWantAResultAreRefused) {
    auto client = connect();
    com::ComPtr<com::IDispatch> object;
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcItem, &object), com::S_OK);
    IRpcItemProxy item(object);
    com::ComPtr<com::ComObject<CountingSink>> sink;
    com::ComObject<CountingSink>::create(&sink);

    std::int32_t outcome = 0;
    ASSERT_EQ(item.Ask(sink.get(), 1, &outcome), com::S_OK);
    EXPECT_EQ(outcome, RPC_E_CALL_REJECTED);
    ASSERT_EQ(item.CallBack(sink.get(), 4, &outcome), com::S_OK);
    EXPECT_EQ(outcome, com::S_OK);
    EXPECT_TRUE(platform::testing::eventually([&] { return sink->calls.load() == 1; }));
}

// A client that advises sinks and then never reads: the first event that misses its
// acknowledgement ends the client's connection, and with it all its sinks, so later
// events take no time.
TEST_F(RpcInProcessTest, AClientThatMissesAnAcknowledgementLosesItsSinksAndItsConnection) {
    auto client = connect();
    com::ComPtr<com::IDispatch> object;
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcShared, &object), com::S_OK);
    IRpcItemProxy shared(object);

    RawClient raw(server_->socketPath());
    const std::uint64_t handle = raw.create(RpcTestLib::CLSID_RpcShared);
    ASSERT_NE(handle, 0u);
    for (int i = 0; i < 4; ++i) ASSERT_NE(raw.advise(handle, RpcTestLib::DIID_IRpcItemEvents), 0u);
    std::int32_t sinks = 0;
    ASSERT_EQ(shared.get_SinkCount(&sinks), com::S_OK);
    ASSERT_EQ(sinks, 4);

    // The acknowledgement time-out is 200 ms: four sinks missing theirs one after
    // another would take 800 ms.
    std::int32_t delivered = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shared.Raise(1, u"", &delivered), com::S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(raw.closedWithin(std::chrono::seconds(5)));
    EXPECT_TRUE(platform::testing::eventually([&] {
        std::int32_t count = -1;
        return shared.get_SinkCount(&count) == com::S_OK && count == 0;
    }));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(shared.Raise(2, u"", &delivered), com::S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// A client advises a sink on an object and then releases the object: the object ends
// (the module's count falls back) and the server lets go of the sink.
TEST_F(RpcInProcessTest, AClientsLastReleaseEndsTheObjectAndItsSinks) {
    const std::int32_t before = com::Module::instance().lockCount();
    RawClient raw(server_->socketPath());
    const std::uint64_t handle = raw.create(RpcTestLib::CLSID_RpcItem);
    ASSERT_NE(handle, 0u);
    ASSERT_NE(raw.advise(handle, RpcTestLib::DIID_IRpcItemEvents), 0u);
    EXPECT_EQ(com::Module::instance().lockCount(), before + 1);

    std::vector<std::uint8_t> frame;
    ASSERT_TRUE(wire::encodeRelease(handle, 1, frame));
    ASSERT_TRUE(raw.send(frame));
    EXPECT_TRUE(platform::testing::eventually(
        [&] { return com::Module::instance().lockCount() == before; }));
    wire::Message released;
    ASSERT_TRUE(raw.read(released, std::chrono::seconds(5)));
    EXPECT_EQ(released.type, wire::FrameType::Release);
    EXPECT_EQ(released.handle, 1u);  // the sink, the client's object 1
}

}  // namespace
}  // namespace platform::rpc::test
