// Round trips across processes' sockets:
// - a property get through the typed proxy, client and server in this process but
//   talking over a Unix socket, beside a raw request/response ping-pong of the same
//   frame sizes over a socket pair (the floor any socket round trip pays);
// - one event fanned out to 10 client processes (rpc_test_client bench), each
//   acknowledging it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "idl/RpcTestLibProxy.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcServer.h"
#include "platform/rpc/tests/RpcTestItem.h"

// Each benchmark does its setup, then times one blocking exchange per pass of its state loop, and
// takes its peers down afterwards. Two of them build a Served, which puts a server and a connected
// client on a socket in a temporary folder shared by the whole process; the third needs only a
// socket pair and an echo thread. The library may call a benchmark function several times to
// settle its iteration count, so setup and teardown must be repeatable within one process.
extern char** environ;

namespace {

using namespace platform;

// The static makes the folder once, on first use, so later calls get the same path. mkdtemp writes
// the final name over the X's in place, hence the mutable string.
std::filesystem::path folder() {
    static const std::filesystem::path path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rpc-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return path;
}

// Order matters: classes are registered before the server starts, and the client connects only
// after that. Teardown runs the other way, closing the client while the server is still up.
struct Served {
    Served() {
        rpc::RpcServerOptions options;
        options.socketPath = folder() / "bench.sock";
        server = std::make_unique<rpc::RpcServer>(RpcTestLib::APPID_RpcTestServe, options);
        RpcTestLib::registerTestClasses(*server);
        server->start();
        rpc::RpcClient::connect(options.socketPath, &client);
    }
    ~Served() {
        client->close();
        server->stop();
    }
    std::unique_ptr<rpc::RpcServer> server;
    std::shared_ptr<rpc::RpcClient> client;
};

void BM_ProxyPropertyGet(benchmark::State& state) {
    Served served;
    com::ComPtr<com::IDispatch> object;
    served.client->createInstance(RpcTestLib::CLSID_RpcItem, &object);
    RpcTestLib::IRpcItemProxy item(object);
    item.put_Long(42);
    for (auto _ : state) {
        std::int32_t value = 0;
        item.get_Long(&value);
        benchmark::DoNotOptimize(value);
    }
}
// Wall time is what counts here, since the calling thread spends much of a round trip blocked and
// its CPU time would leave that out.
BENCHMARK(BM_ProxyPropertyGet)->UseRealTime();

// The same sizes as the proxy's frames: a 28-byte request, a 23-byte reply.
void BM_RawPingPong(benchmark::State& state) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    std::thread echo([fd = pair[1]] {
        // An Invoke without arguments: 4 length + 1 type + 4 call id + 8 handle + 4 dispid + 2
        // kind + 1 flags + 4 count = 28.
        char request[28];
        const char reply[23] = {};
        while (::recv(fd, request, sizeof request, MSG_WAITALL) == sizeof request) {
            ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
        }
    });
    const char request[28] = {};
    char reply[23];
    for (auto _ : state) {
        ::send(pair[0], request, sizeof request, MSG_NOSIGNAL);
        ::recv(pair[0], reply, sizeof reply, MSG_WAITALL);
    }
    ::shutdown(pair[0], SHUT_RDWR);
    // The shutdown ends the echo thread's recv, so its loop stops; without it this join would wait
    // forever. The descriptors are closed only once the thread is done with them.
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_RawPingPong)->UseRealTime();

void BM_EventFanOutTo10Processes(benchmark::State& state) {
    Served served;
    const std::string client =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "rpc_test_client")
            .string();
    ::setenv("RPC_TEST_SOCKET", (folder() / "bench.sock").c_str(), 1);
    // The parent's ends of the child's pipes: input writes to its stdin, output reads its stdout.
    struct Child {
        pid_t pid;
        int input;
        int output;
    };
    std::vector<Child> children;
    for (int i = 0; i < 10; ++i) {
        // Close-on-exec keeps these ends out of children spawned later; a stray copy of a write
        // end would keep a child's stdin open after the parent closes it. The dup2 copies on stdin
        // and stdout do survive the exec.
        int in[2], out[2];
        ::pipe2(in, O_CLOEXEC);
        ::pipe2(out, O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(client.c_str()), const_cast<char*>("bench"), nullptr};
        pid_t pid = -1;
        // Passing environ hands the child the RPC_TEST_SOCKET set above.
        posix_spawn(&pid, client.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        children.push_back({pid, in[1], out[0]});
    }
    // Blocks until each child has written six bytes, so timing starts after all ten have reported.
    for (auto& child : children) {
        char ready[6];
        if (::read(child.output, ready, sizeof ready) != sizeof ready)
            state.SkipWithError("client");
    }
    com::ComPtr<com::IDispatch> object;
    served.client->createInstance(RpcTestLib::CLSID_RpcShared, &object);
    RpcTestLib::IRpcItemProxy shared(object);
    std::int32_t delivered = 0;
    for (auto _ : state) {
        shared.Raise(1, u"fan-out", &delivered);
    }
    // Shows what the last Raise left in delivered; nothing is summed across iterations.
    state.counters["delivered"] = delivered;
    for (auto& child : children) {
        ::close(child.input);
        ::waitpid(child.pid, nullptr, 0);
        ::close(child.output);
    }
}
BENCHMARK(BM_EventFanOutTo10Processes)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
