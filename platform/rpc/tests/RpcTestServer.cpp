// The test server process: serves RpcItem (new for each client) and RpcShared
// (single instance) and ends, like the device server, once its clients have gone:
// here 300 ms after the module lock count last fell to zero (or after a minute, so
// a broken test leaves nothing behind).
// RPC_TEST_SPARE_THREADS=N: once serving, its user may start only N more threads
// or processes than this server has (a test of what a server does without threads).
// RPC_TEST_START_DELAY_MS=N: the process takes N ms before it offers its socket (a
// slow start on a loaded machine); every process started notes its id in
// rpc_test_server.starts.
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "RpcTestItem.h"
#include "platform/clock/Clock.h"
#include "platform/com/Module.h"
#include "platform/instance/InstanceLock.h"
#include "platform/rpc/RpcServer.h"

int main() {
    using namespace std::chrono_literals;
    {
        const auto folder = platform::InstanceLock::runtimeFolder();
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "rpc_test_server.starts", std::ios::app) << ::getpid() << '\n';
    }
    if (const char* delay = std::getenv("RPC_TEST_START_DELAY_MS"))
        platform::Clock::current().sleepFor(std::chrono::milliseconds(std::atoi(delay)));
    platform::rpc::RpcServer server(RpcTestLib::APPID_RpcTestServe);
    RpcTestLib::RpcTestItem::connectionCount = [&server] {
        return static_cast<std::int32_t>(server.connectionCount());
    };
    RpcTestLib::registerTestClasses(server);

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    platform::com::Module::instance().setZeroHook([&] {
        {
            std::lock_guard guard(mutex);
            released = true;
        }
        changed.notify_all();
    });

    const platform::com::HRESULT hr = server.start();
    if (platform::com::failed(hr)) {
        std::fprintf(stderr, "rpc_test_server: start failed %08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    if (const char* spare = std::getenv("RPC_TEST_SPARE_THREADS")) {
        rlim_t tasks = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/self/task"))
            ++tasks;
        rlimit limit{};
        ::getrlimit(RLIMIT_NPROC, &limit);
        limit.rlim_cur = tasks + std::strtoul(spare, nullptr, 10);
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return 1;
    }
    std::ofstream(platform::InstanceLock::runtimeFolder() / "rpc_test_server.pid")
        << ::getpid() << '\n';

    platform::Clock& clock = platform::Clock::current();
    const auto lifeEnd = clock.deadlineAfter(60s);
    std::unique_lock lock(mutex);
    for (;;) {
        clock.waitUntil(lock, changed, lifeEnd, [&] { return released; });
        if (clock.now() >= lifeEnd) break;
        released = false;
        // Quiet for 300 ms with nothing held: done.
        if (!clock.waitFor(lock, changed, 300ms, [&] { return released; }) &&
            platform::com::Module::instance().lockCount() == 0) {
            break;
        }
    }
    lock.unlock();
    server.revokeAll();
    server.stop();
    platform::com::Module::instance().setZeroHook({});
    return 0;
}
