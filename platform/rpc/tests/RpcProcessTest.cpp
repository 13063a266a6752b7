// The test server and clients as real processes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "RpcTestEnvironment.h"
#include "idl/RpcTestLibProxy.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/Wire.h"

namespace platform::rpc::test {
namespace {

using RpcTestLib::IRpcItemProxy;

class RpcProcessTest : public ::testing::Test {
  protected:
    IRpcItemProxy activate(const com::Guid& clsid) {
        com::ComPtr<com::IDispatch> object;
        EXPECT_EQ(activateRunningOrNew(clsid, &object), com::S_OK);
        return IRpcItemProxy(object);
    }
    std::int32_t raise(const IRpcItemProxy& item, std::int32_t what) {
        std::int32_t delivered = -1;
        EXPECT_EQ(item.Raise(what, u"\u00fcber", &delivered), com::S_OK);
        return delivered;
    }
    std::int32_t sinks(const IRpcItemProxy& item) {
        std::int32_t count = -1;
        EXPECT_EQ(item.get_SinkCount(&count), com::S_OK);
        return count;
    }

    RpcTestEnvironment env_;
};

TEST_F(RpcProcessTest, ClientStartsTheServerAndCarriesEveryValueType) {
    ChildProcess client({env_.client(), "values"});
    EXPECT_EQ(client.readLine(), "ok");
    EXPECT_EQ(client.wait(), 0);
}

TEST_F(RpcProcessTest, TwoClientsShareTheSingleInstanceAndEachGetsItsEvents) {
    ChildProcess first({env_.client(), "listen", "2"});
    ASSERT_EQ(first.readLine(), "ready");
    ChildProcess second({env_.client(), "listen", "2"});
    ASSERT_EQ(second.readLine(), "ready");
    IRpcItemProxy shared = activate(RpcTestLib::CLSID_RpcShared);
    EXPECT_EQ(sinks(shared), 2);
    EXPECT_EQ(raise(shared, 5), 2);
    EXPECT_EQ(raise(shared, 6), 2);
    for (ChildProcess* client : {&first, &second}) {
        EXPECT_EQ(client->readLine(),
                  "got 5 \xC3\xBC"
                  "ber");
        EXPECT_EQ(client->readLine(),
                  "got 6 \xC3\xBC"
                  "ber");
        EXPECT_EQ(client->wait(), 0);
    }
}

TEST_F(RpcProcessTest, ClientUnadvisesInsideItsHandler) {
    ChildProcess client({env_.client(), "unadvise"});
    ASSERT_EQ(client.readLine(), "ready");
    IRpcItemProxy shared = activate(RpcTestLib::CLSID_RpcShared);
    EXPECT_EQ(raise(shared, 1), 1);
    EXPECT_EQ(client.readLine(), "unadvised 00000000");
    EXPECT_EQ(sinks(shared), 0);
    EXPECT_EQ(raise(shared, 2), 0);
    client.closeInput();
    EXPECT_EQ(client.readLine(), "calls 1");
    EXPECT_EQ(client.wait(), 0);
}

TEST_F(RpcProcessTest, EventFiredBackDuringTheClientsOwnCall) {
    ChildProcess client({env_.client(), "reentrant"});
    EXPECT_EQ(client.readLine(), "ok");
    EXPECT_EQ(client.wait(), 0);
}

TEST_F(RpcProcessTest, KilledClientIsRunDown) {
    IRpcItemProxy shared = activate(RpcTestLib::CLSID_RpcShared);
    std::int32_t before = 0;
    ASSERT_EQ(shared.get_LockCount(&before), com::S_OK);

    ChildProcess client({env_.client(), "hold"});
    ASSERT_EQ(client.readLine(), "ready");
    std::int32_t holding = 0;
    ASSERT_EQ(shared.get_LockCount(&holding), com::S_OK);
    EXPECT_GE(holding, before + 2);  // its two objects (the shared one is counted once)
    EXPECT_EQ(sinks(shared), 1);

    ASSERT_EQ(::kill(client.pid(), SIGKILL), 0);
    EXPECT_EQ(client.wait(), -1);
    com::VariantBool fell{};
    ASSERT_EQ(shared.WaitLockCount(before, 5000, &fell), com::S_OK);
    EXPECT_EQ(fell, com::VARIANT_TRUE);
    EXPECT_EQ(sinks(shared), 0);
    std::int32_t connections = 0;
    ASSERT_EQ(shared.get_ConnectionCount(&connections), com::S_OK);
    EXPECT_EQ(connections, 1);
}

TEST_F(RpcProcessTest, ConnectionFromAnotherUserIsRefused) {
    IRpcItemProxy item = activate(RpcTestLib::CLSID_RpcItem);
    const auto path = socketPathForAppId(RpcTestLib::APPID_RpcTestServe);
    // Open the way to the socket, so that only the server's own check stands.
    ASSERT_EQ(::chmod(env_.runtime().parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(env_.runtime().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    std::vector<std::uint8_t> frame;
    wire::encodeCreateInstance(1, RpcTestLib::CLSID_RpcItem, frame);

    const pid_t helper = ::fork();
    if (helper == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = connectUnixSocket(path, kConnectLimit);
        if (fd < 0) ::_exit(2);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char answer[16];
        ::_exit(::recv(fd, answer, sizeof answer, 0) <= 0 ? 0 : 1);  // closed, no answer
    }
    int status = 0;
    ASSERT_TRUE(waitForExit(helper, 10000));
    ::waitpid(helper, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::int32_t value = 0;
    EXPECT_EQ(item.put_Long(12), com::S_OK);
    EXPECT_EQ(item.get_Long(&value), com::S_OK);
    EXPECT_EQ(value, 12);
}

TEST_F(RpcProcessTest, MalformedFrameClosesOnlyItsOwnConnection) {
    IRpcItemProxy item = activate(RpcTestLib::CLSID_RpcItem);
    const auto path = socketPathForAppId(RpcTestLib::APPID_RpcTestServe);
    const std::vector<std::vector<std::uint8_t>> frames = {
        {0xFF, 0xFF, 0xFF, 0xFF},      // longer than any frame may be
        {5, 0, 0, 0, 42, 0, 0, 0, 0},  // unknown type
        {5, 0, 0, 0, 8, 0, 0, 0, 0},   // a reply sent to a server
        {17, 0, 0, 0, 4, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // release of no handle
    };
    for (const auto& frame : frames) {
        const int fd = connectUnixSocket(path, kConnectLimit);
        ASSERT_GE(fd, 0);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char answer[16];
        EXPECT_LE(::recv(fd, answer, sizeof answer, 0), 0);  // closed without an answer
        ::close(fd);
    }
    std::int32_t value = 0;
    EXPECT_EQ(item.put_Long(-5), com::S_OK);
    EXPECT_EQ(item.get_Long(&value), com::S_OK);
    EXPECT_EQ(value, -5);
}

TEST_F(RpcProcessTest, ActivationFailures) {
    com::ComPtr<com::IDispatch> object;
    EXPECT_EQ(
        activateRunningOrNew(com::makeGuid("{5B1E7C40-00FF-4D2A-8E61-2C9F0A7B3D01}"), &object),
        com::REGDB_E_CLASSNOTREG);
    env_.registerClass(RpcTestLib::CLSID_RpcItem, (binFolder() / "no_such_server").string());
    EXPECT_EQ(activateRunningOrNew(RpcTestLib::CLSID_RpcItem, &object), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_FALSE(object);
}

}  // namespace
}  // namespace platform::rpc::test
