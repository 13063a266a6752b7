// The server in this process, its clients over real sockets: cases that need to
// reach into the server or to play a misbehaving client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "RpcTestEnvironment.h"
#include "RpcTestItem.h"
#include "idl/RpcTestLibProxy.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/Wire.h"
#include "platform/testing/Eventually.h"

namespace platform::rpc::test {
namespace {

using RpcTestLib::IRpcItemProxy;

struct Sink : com::ObjectRoot, RpcTestLib::IRpcItemEventsSink {
    using Interfaces = com::InterfaceList<RpcTestLib::IRpcItemEventsSink>;
};

class RpcInProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RpcServerOptions options;
        options.socketPath = env_.runtime() / "test.sock";
        options.eventAckTimeout = std::chrono::milliseconds(200);
        server_ = std::make_unique<RpcServer>(RpcTestLib::APPID_RpcTestServe, options);
        ASSERT_EQ(RpcTestLib::registerTestClasses(*server_), com::S_OK);
        ASSERT_EQ(server_->start(), com::S_OK);
    }
    void TearDown() override { server_->stop(); }

    // The server runs a closed connection down on its own thread: wait, bounded.
    bool connectionsRunDown() const {
        return platform::testing::eventually([&] { return server_->connectionCount() == 0; });
    }

    std::shared_ptr<RpcClient> connect() {
        std::shared_ptr<RpcClient> client;
        EXPECT_EQ(RpcClient::connect(server_->socketPath(), &client), com::S_OK);
        return client;
    }

    RpcTestEnvironment env_;
    std::unique_ptr<RpcServer> server_;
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
    auto client = connect();
    com::ComPtr<com::IDispatch> object;
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcShared, &object), com::S_OK);

    const int raw = connectUnixSocket(server_->socketPath(), kConnectLimit);
    ASSERT_GE(raw, 0);
    struct FakeSink final : wire::ObjectMarshaler {
        wire::ObjRef marshal(com::IDispatch*) override { return {wire::ObjRef::Origin::Sender, 1}; }
        bool unmarshal(const wire::ObjRef&, com::ComPtr<com::IDispatch>&) override { return true; }
    } fake;
    std::vector<std::uint8_t> frame;
    wire::encodeCreateInstance(1, RpcTestLib::CLSID_RpcShared, frame);
    ::send(raw, frame.data(), frame.size(), MSG_NOSIGNAL);
    std::vector<std::uint8_t> reply(64);
    ASSERT_GT(::recv(raw, reply.data(), reply.size(), 0), 0);
    // The reply's object reference: its handle is the last 8 bytes before the out count.
    std::uint64_t handle = 0;
    std::memcpy(&handle, reply.data() + 4 + 5 + 4 + 4 + 1 + 2, 8);
    wire::encodeAdvise(2, handle, RpcTestLib::DIID_IRpcItemEvents, object.get(), fake, frame);
    ::send(raw, frame.data(), frame.size(), MSG_NOSIGNAL);
    ASSERT_GT(::recv(raw, reply.data(), reply.size(), 0), 0);

    std::int32_t delivered = -1;
    EXPECT_EQ(IRpcItemProxy(object).Raise(3, u"", &delivered), com::S_OK);
    EXPECT_EQ(delivered, 0);
    ::close(raw);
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
    auto client = connect();
    com::ComPtr<com::IDispatch> object;
    ASSERT_EQ(client->createInstance(RpcTestLib::CLSID_RpcShared, &object), com::S_OK);

    // The silent client speaks raw frames: it names its sink as its object 1 and
    // notes the handle the server gives it for the shared object.
    struct RawObjects final : wire::ObjectMarshaler {
        std::uint64_t received = 0;
        wire::ObjRef marshal(com::IDispatch*) override { return {wire::ObjRef::Origin::Sender, 1}; }
        bool unmarshal(const wire::ObjRef& ref, com::ComPtr<com::IDispatch>& out) override {
            received = ref.id;
            out.reset();
            return true;
        }
    } objects;
    const int raw = connectUnixSocket(server_->socketPath(), kConnectLimit);
    ASSERT_GE(raw, 0);
    auto exchange = [&](const std::vector<std::uint8_t>& frame, wire::Message& reply) {
        if (::send(raw, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) return false;
        std::array<std::uint8_t, wire::kHeaderSize> header{};
        if (::recv(raw, header.data(), header.size(), MSG_WAITALL) != 4) return false;
        const auto length = wire::decodeHeader(header);
        if (!length) return false;
        std::vector<std::uint8_t> body(*length);
        if (::recv(raw, body.data(), body.size(), MSG_WAITALL) != std::ssize(body)) return false;
        return wire::decodeBody(body, objects, reply);
    };
    std::vector<std::uint8_t> frame;
    wire::Message created, advised;
    wire::encodeCreateInstance(1, RpcTestLib::CLSID_RpcShared, frame);
    ASSERT_TRUE(exchange(frame, created));
    ASSERT_EQ(created.hr, com::S_OK);
    ASSERT_TRUE(wire::encodeAdvise(2, objects.received, RpcTestLib::DIID_IRpcItemEvents,
                                   object.get(), objects, frame));
    ASSERT_TRUE(exchange(frame, advised));
    ASSERT_EQ(advised.hr, com::S_OK);

    // From here the raw client reads nothing; an event larger than its socket holds.
    auto raised = std::async(std::launch::async, [&] {
        std::int32_t delivered = -1;
        return IRpcItemProxy(object).Raise(3, UString(1 << 20, u'x'), &delivered);
    });
    EXPECT_EQ(raised.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ::close(raw);
    raised.wait();
}

}  // namespace
}  // namespace platform::rpc::test
