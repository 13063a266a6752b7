// The test server and clients as real processes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "RawClient.h"
#include "RpcTestEnvironment.h"
#include "idl/RpcTestLibProxy.h"
#include "platform/com/ErrorInfo.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/RpcServer.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/Wire.h"
#include "platform/testing/Eventually.h"

namespace platform::rpc::test {
namespace {

using RpcTestLib::IRpcItemProxy;

// A stop signal takes effect on each thread of the process in its own time: until the
// last one has stopped, the server may still take a waiting connection.
bool allThreadsStopped(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the command name, which is in parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) return false;
        const char state = line[close + 2];
        if (state != 'T' && state != 't') return false;
    }
    return !error;
}

// Whether any process runs under `user` (its real user id, which the limit on
// processes counts by).
bool anyProcessOf(uid_t user) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string key;
        while (status >> key) {
            if (key != "Uid:") {
                status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
                continue;
            }
            uid_t real = 0;
            if (status >> real && real == user) return true;
            break;
        }
    }
    return false;
}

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
    if (::geteuid() != 0) GTEST_SKIP() << "needs to connect as another user";
    IRpcItemProxy item = activate(RpcTestLib::CLSID_RpcItem);
    const auto path = socketPathForAppId(RpcTestLib::APPID_RpcTestServe);
    // Open the way to the socket, so that only the server's own check stands.
    ASSERT_EQ(::chmod(path.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    std::vector<std::uint8_t> frame;
    wire::encodeCreateInstance(1, RpcTestLib::CLSID_RpcItem, frame);

    const pid_t helper = ::fork();
    if (helper == 0) {
        // The socket is reached from its own folder: the folders above it (a private
        // temporary folder) may be closed to the other user.
        if (::chdir(path.parent_path().c_str()) != 0) ::_exit(4);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = connectUnixSocket(path.filename(), kConnectLimit);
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

TEST_F(RpcProcessTest, AWatcherHearsOfAServerThatDiedButNotOfAConnectionClosedHere) {
    std::atomic<int> lost{0};
    const int watch = watchConnectionLoss([&] { ++lost; });
    IRpcItemProxy item = activate(RpcTestLib::CLSID_RpcItem);
    ASSERT_TRUE(item);
    item = IRpcItemProxy();
    closeAllConnections();

    item = activate(RpcTestLib::CLSID_RpcItem);
    ASSERT_TRUE(item);
    const pid_t server = env_.serverPid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    EXPECT_TRUE(platform::testing::eventually([&] { return lost.load() == 1; }));
    std::int32_t count = 0;
    EXPECT_EQ(item.get_SinkCount(&count), RPC_E_DISCONNECTED) << "the item's server has gone";
    com::clearErrorInfo();

    // A fresh server serves the next activation; once unwatched, nothing is heard.
    unwatchConnectionLoss(watch);
    item = activate(RpcTestLib::CLSID_RpcItem);
    ASSERT_TRUE(item);
    const pid_t fresh = env_.serverPid();
    EXPECT_NE(fresh, server);
    ASSERT_EQ(::kill(fresh, SIGKILL), 0);
    EXPECT_TRUE(waitForExit(fresh, 5000));
    item = IRpcItemProxy();
    closeAllConnections();
    EXPECT_EQ(lost.load(), 1);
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

// A class without registration (a home where its server never ran) is served where the
// activation's hook places it, and only when the hook places it; a registered class
// never asks the hook.
TEST_F(RpcProcessTest, AnUnregisteredClassIsServedWhereTheHookPlacesIt) {
    platform::Registry().deleteKeyTree(platform::RegHive::ClassesRoot,
                                       "CLSID\\" + RpcTestLib::CLSID_RpcItem.toString());
    std::vector<com::Guid> asked;
    bool place = false;
    ActivationOptions options;
    options.unregistered = [&](const com::Guid& clsid, ClassRegistration& out) {
        asked.push_back(clsid);
        out.appId = RpcTestLib::APPID_RpcTestServe;
        out.localServer = (binFolder() / "rpc_test_server").string();
        return place;
    };
    com::ComPtr<com::IDispatch> object;
    EXPECT_EQ(activateRunningOrNew(RpcTestLib::CLSID_RpcItem, &object), com::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(activateRunningOrNew(RpcTestLib::CLSID_RpcItem, &object, options),
              com::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(env_.serverPid(), 0);
    place = true;
    EXPECT_EQ(activateRunningOrNew(RpcTestLib::CLSID_RpcItem, &object, options), com::S_OK);
    EXPECT_TRUE(object);
    EXPECT_NE(env_.serverPid(), 0);
    EXPECT_EQ(activateRunningOrNew(RpcTestLib::CLSID_RpcShared, &object, options), com::S_OK);
    EXPECT_EQ(asked,
              (std::vector<com::Guid>{RpcTestLib::CLSID_RpcItem, RpcTestLib::CLSID_RpcItem}));
    object.reset();
}

// A server slower to offer its socket than the pause between starts is started once:
// a second one would wait out the first and then serve nobody, for good.
TEST_F(RpcProcessTest, ASlowStartingServerIsStartedOnce) {
    ::setenv("RPC_TEST_START_DELAY_MS", "2500", 1);
    IRpcItemProxy item = activate(RpcTestLib::CLSID_RpcItem);
    ::unsetenv("RPC_TEST_START_DELAY_MS");
    ASSERT_TRUE(item);
    EXPECT_EQ(sinks(item), 0);
    std::ifstream starts(env_.runtime() / "vantorel" / "rpc_test_server.starts");
    std::vector<std::string> pids;
    for (std::string line; std::getline(starts, line);) pids.push_back(line);
    EXPECT_EQ(pids.size(), 1u);
}

// An old server that is alive but takes no connection (stopped, its queue of waiting
// connections with room and then full): a client's connect, a new server's start and
// an activation each give up within their bounds instead of waiting for good.
TEST_F(RpcProcessTest, AStuckServerBoundsAClientsConnectANewServersStartAndAnActivation) {
    ChildProcess holder({env_.client(), "hold"});  // keeps the server from ending
    ASSERT_EQ(holder.readLine(), "ready");
    const pid_t server = env_.serverPid();
    ASSERT_GT(server, 0);
    const auto path = socketPathForAppId(RpcTestLib::APPID_RpcTestServe);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_TRUE(platform::testing::eventually([&] { return allThreadsStopped(server); }));
    constexpr std::chrono::milliseconds kLimit{300};
    ActivationOptions activation;
    activation.connectTimeout = kLimit;
    activation.startTimeout = std::chrono::seconds(1);
    com::ComPtr<com::IDispatch> object;
    {
        // While its queue of waiting connections has room, a connect to the stuck
        // server goes through; the creation on it must still end in time.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(activateRunningOrNew(RpcTestLib::CLSID_RpcItem, &object, activation),
                  CO_E_SERVER_EXEC_FAILURE);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    std::vector<int> waiting;
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        waiting.push_back(fd);
    }

    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<RpcClient> client;
    EXPECT_EQ(RpcClient::connect(path, &client, {}, kLimit), RPC_E_TIMEOUT);
    RpcServerOptions options;
    options.probeTimeout = kLimit;
    RpcServer second(RpcTestLib::APPID_RpcTestServe, options);
    EXPECT_EQ(second.start(), RPC_E_SERVER_RUNNING);
    EXPECT_EQ(activateRunningOrNew(RpcTestLib::CLSID_RpcItem, &object, activation),
              CO_E_SERVER_EXEC_FAILURE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    ::kill(server, SIGCONT);
    for (const int fd : waiting) ::close(fd);
    holder.closeInput();
    EXPECT_EQ(holder.wait(), 0);
}

// A test that ends however it ends (here: killed, as CTest does at its time limit)
// takes the children it started with it: none lives on, orphaned.
TEST(ChildProcessTest, EndsWithTheTestThatStartedIt) {
    // Orphans of the stand-in test become this process's children, to be awaited.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno);
    int told[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0) << std::strerror(errno);
    const pid_t test = ::fork();
    if (test == 0) {
        ChildProcess sleeper({"/bin/sleep", "600"});
        const pid_t pid = sleeper.pid();
        if (::write(told[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(told[1]);
    ASSERT_GT(test, 0);
    pid_t child = 0;
    const bool heard = ::read(told[0], &child, sizeof child) == sizeof child;
    ::close(told[0]);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    ASSERT_TRUE(heard && child > 0) << "the stand-in test started no child";
    const bool ended = waitForExit(child, 10000);
    if (!ended) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(ended) << "the child " << child << " lived on after its test was killed";
}

// A folder below which a program of another user may run: every folder on its way
// may be entered by others, and its file system runs programs. The temporary folder
// may be private (some systems give root one of mode 0700); then a shared one.
std::optional<std::filesystem::path> folderOthersMayRunFrom() {
    std::error_code error;
    for (const std::filesystem::path& candidate :
         {std::filesystem::temp_directory_path(error), std::filesystem::path("/tmp"),
          std::filesystem::path("/var/tmp"), std::filesystem::path("/dev/shm")}) {
        const std::filesystem::path folder = std::filesystem::canonical(candidate, error);
        if (error || folder.empty()) continue;
        bool enterable = true;
        for (std::filesystem::path step = folder;; step = step.parent_path()) {
            struct stat info {};
            enterable = enterable && ::stat(step.c_str(), &info) == 0 && (info.st_mode & S_IXOTH);
            if (step == step.parent_path()) break;
        }
        struct statvfs system {};
        if (enterable && ::statvfs(folder.c_str(), &system) == 0 && !(system.f_flag & ST_NOEXEC))
            return folder;
    }
    return std::nullopt;
}

// The server of the thread-limit test and its folder, ended and removed however the
// test ends.
struct ServerCopy {
    std::filesystem::path folder;
    pid_t server = -1;
    ~ServerCopy() {
        if (server > 0) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
        }
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
};

// A server that cannot make a thread for a new connection refuses that connection and
// serves on. The limit on threads counts all of a user's, so the server runs as a
// user of its own here, with a helper of that user as its client: the server leaves
// room for the helper and one connection's reader.
void checkAConnectionWithoutAThreadIsRefusedAndTheServerLives() {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run the server as another user";
    // A user id of its own (no account needed) that no process runs under, so nothing
    // else counts against the limit, whatever runs beside the test.
    uid_t user = 50000 + static_cast<uid_t>(::getpid() % 10000);
    while (anyProcessOf(user)) ++user;
    // That user may not reach the build's folder (a clone in a private folder): it
    // runs a copy of the server from a folder of the test's own, which it may enter.
    const auto shared = folderOthersMayRunFrom();
    if (!shared) {
        GTEST_SKIP() << "no temporary folder that another user may enter and run a program from";
    }
    std::string pattern = (*shared / "rpc-nproc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
    ServerCopy copy{pattern};
    const std::filesystem::path runtime = copy.folder / "run";
    const std::filesystem::path program = copy.folder / "rpc_test_server";
    ASSERT_EQ(::chmod(copy.folder.c_str(), 0711), 0) << std::strerror(errno);
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(runtime.c_str(), user, user), 0) << std::strerror(errno);
    std::filesystem::copy_file(binFolder() / "rpc_test_server", program);
    std::filesystem::permissions(
        program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                     std::filesystem::perms::others_exec);
    const auto asUser = [user] {
        return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
    };

    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.string(),
                                 "ASAN_OPTIONS=detect_leaks=0", "RPC_TEST_SPARE_THREADS=2"};
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Why the server could not be started comes back through a pipe that a
    // successful exec closes.
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0) << std::strerror(errno);
    const pid_t server = ::fork();
    if (server == 0) {
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        const char* step = "cannot become the test's user";
        if (asUser()) {
            ::execve(program.c_str(), argv, envp.data());
            step = "cannot run the server's copy";
        }
        const std::string why = std::string(step) + ": " + std::strerror(errno);
        if (::write(report[1], why.data(), why.size()) < 0) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    ASSERT_GT(server, 0);
    copy.server = server;
    std::string why;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) why.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    ::close(report[0]);
    ASSERT_EQ(why, "") << "as user " << user << ", from " << program;
    const std::string appId = RpcTestLib::APPID_RpcTestServe.toString();
    const auto path = runtime / "vantorel" / (appId.substr(1, appId.size() - 2) + ".sock");
    int serverStatus = 0;
    bool serverEnded = false;
    ASSERT_TRUE(platform::testing::eventually(
        [&] {
            serverEnded = serverEnded || ::waitpid(server, &serverStatus, WNOHANG) == server;
            return serverEnded ||
                   std::filesystem::exists(runtime / "vantorel" / "rpc_test_server.pid");
        },
        std::chrono::seconds(20)))
        << "the server, as user " << user << ", did not come up";
    if (serverEnded) copy.server = -1;
    ASSERT_FALSE(serverEnded) << "the server, as user " << user << ", ended at its start ("
                              << (WIFEXITED(serverStatus) ? "exit code " : "signal ")
                              << (WIFEXITED(serverStatus) ? WEXITSTATUS(serverStatus)
                                                          : WTERMSIG(serverStatus))
                              << ")";

    const pid_t helper = ::fork();
    if (helper == 0) {
        if (!asUser()) ::_exit(3);
        RawClient first(path);
        const std::uint64_t handle = first.create(RpcTestLib::CLSID_RpcItem);
        if (handle == 0) ::_exit(4);
        for (int i = 0; i < 3; ++i) {
            RawClient refused(path);
            if (refused.fd() < 0 || !refused.closedWithin(std::chrono::seconds(10))) ::_exit(5);
        }
        // The first client is still served.
        std::vector<std::uint8_t> frame;
        wire::Message reply;
        wire::encodeInvoke(wire::FrameType::Invoke, 9, handle, 2, com::InvokeKind::PropertyGet,
                           true, {}, first, frame);
        ::_exit(first.exchange(frame, reply) && reply.hr == com::S_OK ? 0 : 6);
    }
    ASSERT_GT(helper, 0);
    int status = -1;
    EXPECT_TRUE(waitForExit(helper, 30000));
    ::waitpid(helper, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(::waitpid(server, nullptr, WNOHANG), 0);  // still serving
}

TEST(RpcThreadLimitTest, AConnectionWithoutAThreadIsRefusedAndTheServerLives) {
    checkAConnectionWithoutAThreadIsRefusedAndTheServerLives();
}

// As above with a temporary folder no other user may enter (mode 0700).
TEST(RpcThreadLimitTest, AServerCopyRunsWhereTheTemporaryFolderIsPrivate) {
    const testing::TempFolder privateTemp;  // made by mkdtemp: mode 0700
    const char* const before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", privateTemp.path().c_str(), 1);
    checkAConnectionWithoutAThreadIsRefusedAndTheServerLives();
    if (before) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace platform::rpc::test
