// What the mixer console's meters cost the GUI thread: a Q47 of the in-process server
// (the server's own classes, its events through the rpc client and the QtExecutor as
// in the program) with every meter of the console ticked, and 24 meter streams at 30
// level reports a second each: the console's 18 meters and 6 more of another meter
// type, which it hears and leaves alone. A feeder thread plays the unit's reports; one
// iteration is one second of traffic, and the counter core_percent is the GUI thread's
// CPU time in that second as a share of one core. The budget is 10 %.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/dialogs/routing/TfmeInputChannel.h"
#include "program/dialogs/routing/TfrmTANDUAudioMixer.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;

constexpr std::uint16_t kLevelReport = 9;
constexpr int kValuesPerSecond = 30;

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Stream {
    std::uint8_t channel;
    EGroup group;
    EMeterType type;
};

void BM_MixerWith24MetersAt30PerSecond(benchmark::State& state) {
    platform::testing::TempFolder exe;
    shell::testing::installFolders(exe.path());
    shell::testing::installBuiltResources();
    client::QtExecutor executor;
    testing_support::InProcessServer server(executor.executor());
    const auto q47 = server.CreateQ47();
    const ITANDUUnitObjProxy unit(q47.object);

    auto& meters = shell::MeterEnableList::instance();
    std::vector<Stream> streams;
    for (std::uint8_t n = 1; n <= 9; ++n) {
        meters.AddMeterEnable(GRP_MIC, n, MT_PREGAIN, true);
        streams.push_back({n, GRP_MIC, MT_PREGAIN});
    }
    for (const auto& [group, channel] : {std::pair{GRP_LINE_INPUT, 1},
                                         {GRP_LINE_INPUT, 2},
                                         {GRP_TELCORX, 1},
                                         {GRP_USB_IN, 1},
                                         {GRP_OUTPUT, 1},
                                         {GRP_OUTPUT, 2},
                                         {GRP_OUTPUT, 3},
                                         {GRP_TELCOTX, 1},
                                         {GRP_USB_OUT, 1}}) {
        meters.AddMeterEnable(group, static_cast<std::int16_t>(channel), MT_POSTGAIN, true);
        streams.push_back({static_cast<std::uint8_t>(channel), group, MT_POSTGAIN});
    }
    for (std::uint8_t n = 1; n <= 6; ++n) streams.push_back({n, GRP_MIC, MT_INPUT});

    shell::HeadlessMessagePresenter presenter([](const QString&) {});
    dialogs::TfrmTANDUAudioMixer form(presenter);
    form.SetUnit(unit);
    form.show();
    QApplication::processEvents();

    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        long frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (feeding) {
            for (std::size_t i = 0; i < streams.size(); ++i) {
                const double phase = (frame + 7.0 * static_cast<double>(i)) / kValuesPerSecond;
                const auto hundredths = static_cast<std::int32_t>(
                    100 * std::round(-30 + 24 * (1 + std::sin(phase * 2.1))));
                q47.link->Report(kLevelReport, streams[i].channel, streams[i].group,
                                 static_cast<std::uint16_t>(streams[i].type),
                                 {static_cast<std::uint32_t>(hundredths)});
            }
            ++frame;
            next += std::chrono::milliseconds(1000 / kValuesPerSecond);
            std::this_thread::sleep_until(next);
        }
    });

    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        // The event loop as the program runs it: asleep until something arrives.
        QEventLoop loop;
        QTimer::singleShot(1s, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += threadCpuSeconds() - start;
    }
    feeding = false;
    feeder.join();
    q47.link->Settle();
    QApplication::processEvents();
    form.done(0);
    meters.ClearMeterEnables();
    state.counters["core_percent"] = 100.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MixerWith24MetersAt30PerSecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    shell::testing::testHome();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
