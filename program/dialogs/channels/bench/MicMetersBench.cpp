// The "AEC Meter" page of Mic Settings under live meters, end to end with real
// processes: the device server as built (started by activation), unitsim playing a Q45
// at 30 level reports a second for every meter asked for, and this process as the
// program with the dialog up offscreen: eight microphones times three echo meters, 24
// meters in all. Measures the CPU time the GUI thread spends per second of wall time
// while the reports flow; the program's budget is under 10 % of one core.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QStackedWidget>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerAccess.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/channels/TfmeMicAECMeter.h"
#include "program/dialogs/channels/TfrmMicSettings.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/shell/EventWait.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/MeterEnableList.h"
#include "server/app/tests/ServerFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using platform::rpc::test::ChildProcess;

// CPU time of the calling thread alone, so the server, the simulator and other threads of this
// process are left out. Seconds and nanoseconds are joined: 2 s and 500000000 ns give 2.5.
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits while this thread goes on handling its messages, which the server's notices need to
// arrive; callers take false to mean that the limit passed first.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return shell::WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(
            std::chrono::duration_cast<platform::Clock::Duration>(limit)),
        done);
}

// Runs in a fixed order: register the server, start the simulator, connect the unit, open the
// dialog with all echo meters ticked, measure, then take it all down again. Failure to register or
// connect marks the run as skipped instead of reporting figures.
void BM_AecMeterPageWith24MetersAt30PerSecond(benchmark::State& state) {
    serverapp_testing::ServerWorld world;
    // The paths and environment are set before any process is started, because child processes
    // inherit the environment as it is at their start.
    world.setApplicationPath(world.install().string());
    ::setenv("XDG_RUNTIME_DIR", world.runtime().c_str(), 1);
    ::setenv("VANTOREL_HOME", world.home().c_str(), 1);
    ::setenv("VANTOREL_HUNTERS", "off", 1);
    {
        // Registration is a run of its own that must end with code 0 within 20 seconds, before the
        // server is needed. Returning here is enough, as the simulator has not been started.
        serverapp_testing::ServerProcessRun registration(world, ORVANTASERVE_PATH, {"/RegServer"});
        if (registration.exitCode(20s) != 0) {
            state.SkipWithError("the server did not register");
            return;
        }
    }
    const std::string unitsim = (platform::rpc::test::binFolder() / "unitsim").string();
    ChildProcess sim({unitsim, "--model", "Q45", "--address", "127.0.0.14", "--port", "0",
                      "--udp-port", "-1", "--meter-rate", "30"});
    // The simulator's first line tells where it listens; dropping the four characters of "tcp "
    // leaves the connection string. It stays empty if no such line comes.
    std::string connection;
    if (auto line = sim.readLine(); line && line->starts_with("tcp ")) connection = line->substr(4);

    client::QtExecutor executor;
    {
        // This scope ends the form, the unit and the server access before the connections are
        // closed below, while the executor outlives them.
        client::ServerAccess access({executor.executor(), 10s});
        access.start();
        const ITANDUQ45Proxy unit = access.createQ45();
        client::TTANDUUnit unitWrapper;
        unitWrapper.bind(unit);
        // Stays true once the unit has been current. The handler is attached before AsyncConnect
        // so that an early change is not missed.
        bool current = false;
        QObject::connect(&unitWrapper, &client::TTANDUUnit::QualityChanged, [&](EQuality quality) {
            current = current || quality == QUALITY_CURRENT;
        });
        client::check(unit.put_ConnectionType(CONN_TCP));
        client::check(
            unit.put_ConnectionString(platform::UString(connection.begin(), connection.end())));
        client::check(unit.AsyncConnect());
        // A timeout takes this branch rather than returning, so the processes are still stopped at
        // the end.
        if (!waitFor([&] { return current; }, 60s)) {
            state.SkipWithError("the Q45 did not connect and read");
        } else {
            // The three echo meters of every microphone come back ticked.
            for (std::int16_t mic = 1; mic <= 8; ++mic)
                for (const EMeterType type : dialogs::TfmeMicAECMeter::kMeterTypes)
                    shell::MeterEnableList::instance().AddMeterEnable(GRP_MIC, mic, type, true);
            shell::HeadlessMessagePresenter presenter([](const QString&) {});
            dialogs::DialogLauncher launcher;
            dialogs::TfrmMicSettings form(presenter, launcher);
            // The ticks are entered in the list before this call, so they are there when the rows
            // are built.
            form.SetUnit(unit);
            // Buttons count from 0, so 3 is the fourth page, "AEC Meter".
            form.PageButtons()->Button(3)->click();
            form.show();
            // Counts reports from all eight microphones. The warm-up below waits for more than 24
            // * 30 = 720 of them, about one second's worth, but measuring starts after 10 seconds
            // even if fewer came.
            std::size_t events = 0;
            for (int row = 0; row < dialogs::TfrmMicSettings::kRows; ++row)
                QObject::connect(&form.AECMeter(row)->MicWrapper(),
                                 &client::TTANDUBlock::MeterChanged,
                                 [&](EMeterType, float) { ++events; });
            // Let the reports start, then measure over the program's own event loop.
            waitFor([&] { return events > 24 * 30; }, 10s);
            constexpr int kSeconds = 5;
            for (auto _ : state) {
                // Drops the warm-up reports, so the rate covers the measured window alone.
                events = 0;
                const double cpuBefore = threadCpuSeconds();
                const auto start = std::chrono::steady_clock::now();
                QEventLoop loop;
                QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
                loop.exec();
                // The real length is used because the loop may quit a little after the 5 seconds
                // asked for. With 0.25 s of CPU time over 5 s, the figure is 5 percent.
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                state.counters["gui_thread_cpu_percent"] =
                    100.0 * (threadCpuSeconds() - cpuBefore) / elapsed;
                state.counters["meter_events_per_second"] = static_cast<double>(events) / elapsed;
            }
            // Stands beside the measured rate: a CPU figure means little if far fewer than 720
            // reports a second arrived.
            state.counters["meter_events_expected_per_second"] = 24.0 * 30.0;
            // Closes the dialog through done while the unit is still connected, so the meters can
            // be switched off there.
            form.reject();
        }
    }
    platform::rpc::closeAllConnections();
    // The server was started by activation and is not a child of this process, so its process id
    // is not at hand. A fresh connection to its socket yields the id through the peer credentials.
    const int fd =
        platform::rpc::connectUnixSocket(platform::rpc::socketPathForAppId(APPID_TANDUServe), 2s);
    if (fd >= 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
            ::kill(peer.pid, SIGTERM);
        ::close(fd);
    }
    // The test matters because kill treats 0 and negative ids as groups of processes, this one's
    // own included.
    if (sim.pid() > 0) ::kill(sim.pid(), SIGTERM);
}
// One iteration is enough, since it already averages over five seconds; wall time is used because
// the thread mostly waits.
BENCHMARK(BM_AecMeterPageWith24MetersAt30PerSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    {
        // The application is created after the platform is set in the environment, which Qt reads
        // at this point, and is destroyed before the benchmark library shuts down.
        QApplication application(argc, argv);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
