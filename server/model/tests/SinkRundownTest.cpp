// A client's sinks on a block, over a real connection: when the client goes, the
// server drops them with the rest of what that client held.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "platform/com/ClassFactory.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcServer.h"
#include "platform/testing/Eventually.h"
#include "server/model/tests/TestBlocks.h"

namespace {

using namespace model_test;

// Hands out microphones and keeps the last one, so the test can look at it from the
// server's side.
class KeepingMicFactory : public platform::com::ClassFactoryBase<KeepingMicFactory> {
  public:
    static inline ComPtr<ComObject<TestMic>> last;

    HRESULT CreateInstance(platform::com::IUnknown* outer, const platform::com::Guid& iid,
                           void** out) override {
        if (outer != nullptr) return platform::com::CLASS_E_NOAGGREGATION;
        ComPtr<ComObject<TestMic>> mic;
        const HRESULT hr = ComObject<TestMic>::create(&mic);
        if (platform::com::failed(hr)) return hr;
        last = mic;
        return mic->QueryInterface(iid, out);
    }
};

TEST(SinkRundownTest, AVanishedClientsSinksAreDroppedAtItsRundown) {
    char pattern[] = "/tmp/model-rpc-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    platform::rpc::RpcServerOptions options;
    options.socketPath = folder / "s.sock";
    options.eventAckTimeout = std::chrono::milliseconds(500);
    platform::rpc::RpcServer server(APPID_TANDUServe, options);
    ComPtr<platform::com::IClassFactory> factory;
    ASSERT_EQ(KeepingMicFactory::create(&factory), platform::com::S_OK);
    ASSERT_EQ(server.registerClassObject(CLSID_TANDUMic, factory), platform::com::S_OK);
    ASSERT_EQ(server.start(), platform::com::S_OK);

    std::shared_ptr<platform::rpc::RpcClient> client;
    ASSERT_EQ(platform::rpc::RpcClient::connect(server.socketPath(), &client), platform::com::S_OK);
    ComPtr<platform::com::IDispatch> remote;
    ASSERT_EQ(client->createInstance(CLSID_TANDUMic, &remote), platform::com::S_OK);
    auto sink = makeSink();
    ComPtr<platform::com::IConnectionPointContainer> container;
    ASSERT_EQ(remote.as(&container), platform::com::S_OK);
    ComPtr<platform::com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ITANDUBaseObjEvents, &point),
              platform::com::S_OK);
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), platform::com::S_OK);

    ComPtr<ComObject<TestMic>> mic = KeepingMicFactory::last;
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->Events().sinkCount(), 1u);
    mic->FireDataChanged(PRP_GAIN, 1);
    EXPECT_TRUE(platform::testing::eventually([&] { return sink->Data().size() == 1; }));

    point.reset();
    container.reset();
    remote.reset();
    client->close();
    EXPECT_TRUE(platform::testing::eventually([&] { return mic->Events().sinkCount() == 0; }));
    // An event after the client has gone reaches no one and harms no one.
    mic->FireDataChanged(PRP_MUTE, 1);
    EXPECT_EQ(sink->Data(), std::vector<EPropertyOrd>{PRP_GAIN});

    server.stop();
    KeepingMicFactory::last.reset();
    mic.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
