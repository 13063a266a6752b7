/*
 * Runs a server process in a private world and checks over its socket what a remote client gets
 * from its objects. The fixture starts the program, waits until it is initialized and connects;
 * each test then creates objects by class id through that one connection and calls them, mostly
 * through typed proxies. One test checks result codes and output values on a server without
 * records; the other feeds records into a test variant, counts the events that reach a sink and
 * walks a locked snapshot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "idl/TANDUServeLib.h"
#include "idl/TANDUServeLibProxy.h"
#include "platform/com/ComObject.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/com/ObjectRoot.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/text/Utf.h"
#include "server/app/tests/ServerFixture.h"
#include "server/app/tests/variant/LocatorFeeder.h"

namespace {

using namespace std::chrono_literals;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::IDispatch;
using platform::com::S_FALSE;
using platform::com::S_OK;
using serverapp_testing::eventually;
using serverapp_testing::ServerProcessRun;
using serverapp_testing::ServerWorld;
using namespace TANDUServeLib;

// Counts the events a client's sink receives, by DISPID.
class CountingSink : public platform::com::ObjectRoot, public IDispatch {
  public:
    using Interfaces = platform::com::InterfaceList<IDispatch>;
    platform::com::HRESULT Invoke(platform::com::DispId dispId, platform::com::InvokeKind,
                                  std::span<platform::com::Variant>,
                                  platform::com::Variant*) override {
        // Events may arrive on another thread while the test polls Count, so both take the mutex
        // around the map.
        std::lock_guard guard(mutex_);
        ++counts_[dispId];
        return S_OK;
    }
    int Count(platform::com::DispId dispId) {
        std::lock_guard guard(mutex_);
        // An id that was never received is inserted here with a count of 0, so asking for it is
        // fine.
        return counts_[dispId];
    }

  private:
    std::mutex mutex_;
    std::map<platform::com::DispId, int> counts_;
};

// A server process in a world of its own, and a client connected to it.
class ServiceObjectsProcess : public ::testing::Test {
  protected:
    // The runtime folder is set in the test's own environment too, because the client works out
    // the socket path in this process and has to arrive at the same world as the server.
    ServiceObjectsProcess() {
        world_.setApplicationPath(world_.install().string());
        std::filesystem::copy_file(QUORIL_LIBRARY, world_.install() / "libQuoril.so");
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
    }
    ~ServiceObjectsProcess() override {
        // The client is still null when Start stopped before connecting. Closing here ends the
        // connection while the server and its world still exist.
        if (client_) client_->close();
    }

    void Start(const char* program) {
        // The records come from the tests, never from hunting the host's ports.
        server_ =
            std::make_unique<ServerProcessRun>(world_, program, std::vector<std::string>{},
                                               std::vector<std::string>{"VANTOREL_HUNTERS=off"});
        ASSERT_TRUE(server_->started());
        // The connection is tried once, without a retry, so the server has to report itself
        // initialized first.
        ASSERT_TRUE(eventually([&] { return world_.initialized(); }, 20s));
        ASSERT_EQ(platform::rpc::RpcClient::connect(
                      platform::rpc::socketPathForAppId(APPID_TANDUServe), &client_),
                  S_OK);
    }
    ComPtr<IDispatch> Create(const platform::com::Guid& clsid) {
        ComPtr<IDispatch> object;
        // A failed creation is recorded but does not stop the test; the caller then gets whatever
        // the pointer holds.
        EXPECT_EQ(client_->createInstance(clsid, &object), S_OK);
        return object;
    }

    // Members are destroyed in reverse order, so the world outlives both the client and the server
    // process running in it.
    ServerWorld world_;
    std::unique_ptr<ServerProcessRun> server_;
    std::shared_ptr<platform::rpc::RpcClient> client_;
};

TEST_F(ServiceObjectsProcess, TheProductServesTheServiceClassesAndSFalseReachesTheClient) {
    Start(ORVANTASERVE_PROGRAM);
    // A connection the client made itself shows no record.
    const ITANDUConnectionProxy bare(Create(CLSID_TANDUConnection));
    // The outputs start with marker values, so that S_FALSE can be shown to leave them untouched
    // rather than cleared.
    platform::UString name = u"kept";
    EXPECT_EQ(bare.get_Name(&name), S_FALSE);
    EXPECT_EQ(name, u"kept");
    std::uint32_t port = 7;
    EXPECT_EQ(bare.get_Port(&port), S_FALSE);
    EXPECT_EQ(port, 7u);

    const ITANDULocatorProxy locator(Create(CLSID_TANDULocator));
    ITANDUConnectionProxy next;
    // The connection passed in as the previous one is no record of the locator, so there is no
    // next and the answer is S_FALSE.
    EXPECT_EQ(locator.get_GetNextConnection(CONN_NONE, bare.dispatch(), &next), S_FALSE);
    EXPECT_EQ(locator.put_Lock(platform::com::VARIANT_TRUE), S_OK);
    std::int16_t count = -1;
    EXPECT_EQ(locator.get_Count(CONN_NONE, &count), S_OK);
    EXPECT_EQ(count, 0);
    // A value that is too high is accepted with S_OK and cut down: 9 reads back as 7. Masking the
    // low three bits would have given 1 instead.
    EXPECT_EQ(locator.put_LocatorBusses(9), S_OK);
    std::int16_t busses = 0;
    EXPECT_EQ(locator.get_LocatorBusses(&busses), S_OK);
    EXPECT_EQ(busses, 7);

    const ComPtr<IDispatch> clip = Create(CLSID_TANDUClipBoard);
    // 5 is neither of the usual boolean values, so reading 0 afterwards proves that the server's
    // answer was written.
    platform::com::VariantBool canPaste{5};
    EXPECT_EQ(ITANDUClipBoardProxy(clip).get_CanPaste(ID_TANDUMIC, &canPaste), S_OK);
    EXPECT_EQ(canPaste.raw, 0);
}

TEST_F(ServiceObjectsProcess, AClientHearsOfChangesAndWalksItsSnapshot) {
    Start(ORVANTASERVE_TEST_VARIANT);
    const ComPtr<IDispatch> remote = Create(CLSID_TANDULocator);
    ComPtr<ComObject<CountingSink>> sink;
    ASSERT_EQ(ComObject<CountingSink>::create(&sink), S_OK);
    ComPtr<platform::com::IConnectionPointContainer> container;
    ASSERT_EQ(remote.as(&container), S_OK);
    ComPtr<platform::com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ITANDULocatorEvents, &point), S_OK);
    std::uint32_t cookie = 0;
    // The sink is advised before the first record is fed, otherwise the events of the two adds
    // could be missed and the counts below would not be reached.
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.get()), &cookie), S_OK);

    const ComPtr<IDispatch> feeder = Create(CLSID_ServerTestLocatorFeeder);
    const auto feed = [&](platform::com::DispId dispId, const char16_t* address) {
        std::array<platform::com::Variant, 1> args{
            platform::com::Variant(platform::UString(address))};
        return feeder->Invoke(dispId, platform::com::InvokeKind::Method, args, nullptr);
    };
    ASSERT_EQ(feed(ServerTestLocatorFeeder::kAdd, u"127.0.0.2"), S_OK);
    ASSERT_EQ(feed(ServerTestLocatorFeeder::kAdd, u"127.0.0.3"), S_OK);
    // Events come independently of the feeder's replies, so the count is polled. Two adds give at
    // least 2 events, and the removal below raises that to at least 3.
    EXPECT_TRUE(eventually([&] { return sink->Count(1) >= 2; }, 10s));

    const ITANDULocatorProxy locator(remote);
    // The lock takes the snapshot, so it has to come before the removal for the removed record to
    // stay in the list.
    ASSERT_EQ(locator.put_Lock(platform::com::VARIANT_TRUE), S_OK);
    ASSERT_EQ(feed(ServerTestLocatorFeeder::kRemove, u"127.0.0.3"), S_OK);
    EXPECT_TRUE(eventually([&] { return sink->Count(1) >= 3; }, 10s));
    // The snapshot still lists the removed one; the connection handed back to the
    // server leads to the next.
    std::vector<std::string> seen;
    ITANDUConnectionProxy connection;
    ASSERT_EQ(locator.get_GetFirstConnection(CONN_TCP, &connection), S_OK);
    // The end of the list is an empty connection returned with S_OK, not S_FALSE as for a
    // connection the locator does not know. Each turn uses a fresh proxy, so an output left unset
    // also ends the walk.
    while (connection.dispatch()) {
        platform::UString text;
        EXPECT_EQ(connection.get_ConnectionString(&text), S_OK);
        seen.push_back(platform::utf16ToUtf8(text));
        ITANDUConnectionProxy next;
        ASSERT_EQ(locator.get_GetNextConnection(CONN_TCP, connection.dispatch(), &next), S_OK);
        connection = next;
    }
    // The record added last comes first.
    EXPECT_EQ(seen, (std::vector<std::string>{"127.0.0.3:23", "127.0.0.2:23"}));
    // Locking again replaces the snapshot: of the two records added one was removed, so the count
    // drops to 1.
    ASSERT_EQ(locator.put_Lock(platform::com::VARIANT_TRUE), S_OK);
    std::int16_t count = 0;
    EXPECT_EQ(locator.get_Count(CONN_NONE, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(sink->Count(2), 0);
}

}  // namespace
