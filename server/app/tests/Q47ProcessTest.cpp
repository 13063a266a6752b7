/*
 * Tests the server as a client meets it, as a separate process reached through its socket. The
 * test starts the program, waits until its log says it is ready, connects, looks up the class id
 * in the registry and creates a unit from it. It then changes a value on the unit and reads it
 * back through one of the unit's blocks, which shows that both work on the same state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "idl/TANDUServeLib.h"
#include "idl/TANDUServeLibProxy.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/text/Utf.h"
#include "server/app/tests/ServerFixture.h"

namespace {

using namespace std::chrono_literals;
using platform::com::ComPtr;
using platform::com::IDispatch;
using platform::com::S_OK;
using serverapp_testing::eventually;
using serverapp_testing::ServerProcessRun;
using serverapp_testing::ServerWorld;
using namespace TANDUServeLib;

// The real server in a world of its own; a client finds the unit class by its ProgID in
// the registration the server wrote at start, as the configuration program does.
class Q47Process : public ::testing::Test {
  protected:
    // Settings and library have to be in place before the server starts. The runtime folder is set
    // for the client in this process; ServerProcessRun gives the server the same one, so that both
    // look for the socket in one place.
    Q47Process() {
        world_.setApplicationPath(world_.install().string());
        std::filesystem::copy_file(QUORIL_LIBRARY, world_.install() / "libQuoril.so");
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
    }
    ~Q47Process() override {
        // Null when the test stopped before it connected. The close comes while the server still
        // runs, since the members are destroyed only after this body.
        if (client_) client_->close();
    }

    // Reads the id kept as text under the ProgID's CLSID key; a failed read gives nothing, which
    // the tests assert against.
    std::optional<platform::com::Guid> ClassOf(const std::string& progId) {
        std::string text;
        if (world_.registry().readString(platform::RegHive::ClassesRoot, progId + "\\CLSID", "",
                                         text) != platform::RegResult::Success)
            return std::nullopt;
        return platform::com::Guid::parse(text);
    }

    // Members go in reverse order: the client, then the server process, then the world whose
    // folders that process uses.
    ServerWorld world_;
    std::unique_ptr<ServerProcessRun> server_;
    std::shared_ptr<platform::rpc::RpcClient> client_;
};

TEST_F(Q47Process, AClientCreatesAQ47UnitAndReachesItsBlocks) {
    server_ =
        std::make_unique<ServerProcessRun>(world_, ORVANTASERVE_PROGRAM, std::vector<std::string>{},
                                           std::vector<std::string>{"VANTOREL_HUNTERS=off"});
    ASSERT_TRUE(server_->started());
    // A started process need not be listening yet, so connecting waits for the "Initialized"
    // record.
    ASSERT_TRUE(eventually([&] { return world_.initialized(); }, 20s));
    ASSERT_EQ(platform::rpc::RpcClient::connect(platform::rpc::socketPathForAppId(APPID_TANDUServe),
                                                &client_),
              S_OK);

    const std::optional<platform::com::Guid> clsid = ClassOf("TANDUServe.TANDUQ47");
    ASSERT_TRUE(clsid);
    EXPECT_EQ(*clsid, CLSID_TANDUQ47);
    ComPtr<IDispatch> object;
    ASSERT_EQ(client_->createInstance(*clsid, &object), S_OK);
    const ITANDUQ47Proxy unit(object);

    platform::UString text;
    ASSERT_EQ(unit.get_TypeName(&text), S_OK);
    EXPECT_EQ(platform::utf16ToUtf8(text), "TANDUUnit");
    ASSERT_EQ(unit.get_Name(&text), S_OK);
    EXPECT_EQ(platform::utf16ToUtf8(text), "VANTOREL");
    std::int32_t children = 0;
    ASSERT_EQ(unit.get_ChildCount(&children), S_OK);
    EXPECT_EQ(children, 31);

    ITANDUMicProxy mic;
    ASSERT_EQ(unit.get_TANDUMic(9, &mic), S_OK);
    std::int16_t channel = 0;
    ASSERT_EQ(mic.get_Channel(&channel), S_OK);
    EXPECT_EQ(channel, 9);
    // Set through the unit, read through the block fetched earlier: a block holding a copy of the
    // gain from that time would fail here.
    ASSERT_EQ(unit.put_Gain(9, GRP_MIC, 3.0f), S_OK);
    float gain = 0;
    ASSERT_EQ(mic.get_Gain(&gain), S_OK);
    EXPECT_FLOAT_EQ(gain, 3.0f);
    EXPECT_NE(unit.get_TANDUMic(10, &mic), S_OK);

    // A block class alone is served too.
    const std::optional<platform::com::Guid> micClass = ClassOf("TANDUServe.TANDUMIC");
    ASSERT_TRUE(micClass);
    ComPtr<IDispatch> lone;
    EXPECT_EQ(client_->createInstance(*micClass, &lone), S_OK);
}

}  // namespace
