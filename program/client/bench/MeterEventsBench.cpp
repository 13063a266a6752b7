// Meters end to end with real processes: the device server as built (started by
// activation), unitsim playing a Q45 with the M4X expansion at 30 level reports a
// second, and this process as the program: the rpc client, the QtExecutor and the
// block wrappers, 24 meters (microphones 1-16, outputs 1-8). Measures the CPU time the
// GUI thread spends per second of wall time while the reports flow; the program's
// budget is under 10 % of one core.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerAccess.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUMic.h"
#include "program/client/TTANDUUnit.h"
#include "program/shell/EventWait.h"
#include "server/app/tests/ServerFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using platform::rpc::test::ChildProcess;

// Counts the CPU time of the calling thread alone, so work done by the server, the simulator or
// other threads of this process is left out of the result.
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The conditions passed in are changed by event handlers queued to this thread, so the wait has to
// go on running messages; a plain sleep would never see them change.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return shell::WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(
            std::chrono::duration_cast<platform::Clock::Duration>(limit)),
        done);
}

void BM_TwentyFourMetersAt30PerSecond(benchmark::State& state) {
    serverapp_testing::ServerWorld world;
    world.setApplicationPath(world.install().string());
    ::setenv("XDG_RUNTIME_DIR", world.runtime().c_str(), 1);
    ::setenv("VANTOREL_HOME", world.home().c_str(), 1);
    ::setenv("VANTOREL_HUNTERS", "off", 1);
    {
        // Registration must finish before the first object is created, since activation depends on
        // it. A nonzero exit code within the 20 seconds ends the run.
        serverapp_testing::ServerProcessRun registration(world, ORVANTASERVE_PATH, {"/RegServer"});
        if (registration.exitCode(20s) != 0) {
            state.SkipWithError("the server did not register");
            return;
        }
    }
    const std::string unitsim = (platform::rpc::test::binFolder() / "unitsim").string();
    ChildProcess sim({unitsim, "--model", "Q45", "--m4x", "--address", "127.0.0.11", "--port", "0",
                      "--udp-port", "-1", "--meter-rate", "30"});
    // The simulator is started with port 0, so the address to connect to comes from its first
    // output line. The four characters of "tcp " are cut off, and without such a line the string
    // stays empty.
    std::string connection;
    if (auto line = sim.readLine(); line && line->starts_with("tcp ")) connection = line->substr(4);

    // Declared outside the block below so that it outlives ServerAccess, which was given its
    // function.
    client::QtExecutor executor;
    {
        client::ServerAccess access({executor.executor(), 10s});
        access.start();
        const ITANDUQ45Proxy unit = access.createQ45();
        // Declared after access and so destroyed before it: the wrapper unadvises while the client
        // is still running.
        client::TTANDUUnit unitWrapper;
        unitWrapper.bind(unit);
        bool current = false;
        // Connected before AsyncConnect so that no quality event is missed. The flag latches: once
        // QUALITY_CURRENT has been seen, a later drop in quality does not clear it.
        QObject::connect(&unitWrapper, &client::TTANDUUnit::QualityChanged, [&](EQuality quality) {
            current = current || quality == QUALITY_CURRENT;
        });
        client::check(unit.put_ConnectionType(CONN_TCP));
        client::check(
            unit.put_ConnectionString(platform::UString(connection.begin(), connection.end())));
        client::check(unit.AsyncConnect());
        if (!waitFor([&] { return current; }, 60s)) {
            state.SkipWithError("the Q45 did not connect and read");
        } else {
            std::vector<std::unique_ptr<client::TTANDUBlock>> meters;
            std::size_t events = 0;
            // Runs on the GUI thread, as the wrappers deliver there, so the plain counter needs no
            // lock.
            const auto count = [&](EMeterType, float) { ++events; };
            for (std::int16_t c = 1; c <= 16; ++c) {
                auto mic = std::make_unique<client::TTANDUMic>();
                ITANDUMicProxy object;
                client::check(unit.get_TANDUMic(c, &object));
                mic->bind(object);
                // The meter is switched on after the bind, so its first reports already find a
                // sink.
                client::check(object.put_MeterStatus(MT_POSTGAIN, TGL_ON));
                QObject::connect(mic.get(), &client::TTANDUBlock::MeterChanged, count);
                meters.push_back(std::move(mic));
            }
            for (std::int16_t c = 1; c <= 8; ++c) {
                auto output = std::make_unique<client::TTANDUOutput>();
                ITANDUOutputProxy object;
                client::check(unit.get_TANDUOutput(c, &object));
                output->bind(object);
                client::check(object.put_MeterStatus(MT_POSTGAIN, TGL_ON));
                QObject::connect(output.get(), &client::TTANDUBlock::MeterChanged, count);
                meters.push_back(std::move(output));
            }
            // Let the reports start, then measure over the program's own event loop.
            waitFor([&] { return events > 24 * 30; }, 10s);
            // The wait above asks for more than 24 * 30 = 720 events, about one second of full
            // traffic, which keeps the start-up out of the measurement.
            constexpr int kSeconds = 5;
            for (auto _ : state) {
                events = 0;
                const double cpuBefore = threadCpuSeconds();
                const auto start = std::chrono::steady_clock::now();
                QEventLoop loop;
                // The loop does nothing but deliver events until the timer ends it after 5000 ms.
                // The timer may fire late, so the rates below divide by the measured time and not
                // by kSeconds.
                QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
                loop.exec();
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // For example, 0.25 s of CPU time over 5 s of wall time gives 5 percent of one
                // core.
                state.counters["gui_thread_cpu_percent"] =
                    100.0 * (threadCpuSeconds() - cpuBefore) / elapsed;
                state.counters["meter_events_per_second"] = static_cast<double>(events) / elapsed;
            }
            state.counters["meters"] = static_cast<double>(meters.size());
            // 720 events a second; a measured rate well below this means the CPU figure was taken
            // under less than the full load.
            state.counters["meter_events_expected_per_second"] = 24.0 * 30.0;
        }
    }
    platform::rpc::closeAllConnections();
    // The server was started by activation and is no child of this process, so its process id is
    // read from the peer credentials of its socket. A failed connect leaves nothing to stop.
    const int fd =
        platform::rpc::connectUnixSocket(platform::rpc::socketPathForAppId(APPID_TANDUServe), 2s);
    if (fd >= 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
            ::kill(peer.pid, SIGTERM);
        ::close(fd);
    }
    if (sim.pid() > 0) ::kill(sim.pid(), SIGTERM);
}
// One iteration already lasts about five seconds, so repeats are turned off. Real time is used
// because the thread mostly sleeps in its event loop.
BENCHMARK(BM_TwentyFourMetersAt30PerSecond)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Takes the benchmark flags out of argv before QApplication reads the rest.
    benchmark::Initialize(&argc, argv);
    {
        // Scoped so that the application exists for the whole run, which needs its event loop, and
        // is gone before Shutdown.
        QApplication application(argc, argv);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
