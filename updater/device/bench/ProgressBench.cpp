// What one progress position costs the GUI thread: the library's update thread sends
// PBM_SETPOS through the process's window table, and the GUI thread takes each one
// from its event queue and moves the bar. Goal: under 50 µs per position.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <thread>

#include "updater/device/GuiThreadCaller.h"
#include "updater/device/ProgressHandleTable.h"

namespace {

// Does next to nothing per message, so the time measured is that of the delivery.
class CountingBar : public updater::IProgressBar {
  public:
    void SetRange(int, int) override {}
    void SetPosition(int position) override { last = position; }
    int last = 0;
};

// CPU time of the calling thread alone: time spent asleep waiting for the next event is not
// counted.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_ProgressPositionFromTheUpdateThread(benchmark::State& state) {
    updater::GuiThreadCaller caller;
    // The closed flag is static and the destructor of an earlier caller sets it; without Open the
    // messages of a later run would be dropped.
    updater::GuiThreadCaller::Open();
    CountingBar bar;
    // Declared after the bar, so the handle is unregistered before the bar is destroyed.
    updater::ScopedProgressHandle handle(&bar);
    const int positions = static_cast<int>(state.range(0));
    double guiSeconds = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        QEventLoop waiting;
        std::thread sender([&] {
            // Each send blocks until the bar has moved, so at most one position is queued at a
            // time.
            for (int i = 0; i < positions; ++i)
                VantorelSendWindowMessage(handle.handle(), updater::PBM_SETPOS,
                                          static_cast<std::uint64_t>(i % 101), 0);
            // Queued after the last blocking send, so the loop ends only when all positions are
            // handled.
            QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
        });
        waiting.exec();
        sender.join();
        const double spent = threadCpuSeconds() - start;
        guiSeconds += spent;
        state.SetIterationTime(spent);
    }
    // The figure to hold under 50 µs.
    state.counters["gui_us_per_position"] =
        guiSeconds * 1e6 / (static_cast<double>(state.iterations()) * positions);
    benchmark::DoNotOptimize(bar.last);
}
BENCHMARK(BM_ProgressPositionFromTheUpdateThread)
    ->Arg(1000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The same message sent from the GUI thread itself: Send runs the work directly, which leaves the
// cost of table, lock and call without queue or thread switch.
void BM_ProgressPositionOnTheGuiThread(benchmark::State& state) {
    updater::GuiThreadCaller caller;
    updater::GuiThreadCaller::Open();
    CountingBar bar;
    updater::ScopedProgressHandle handle(&bar);
    int position = 0;
    for (auto _ : state)
        VantorelSendWindowMessage(handle.handle(), updater::PBM_SETPOS,
                                  static_cast<std::uint64_t>(++position % 101), 0);
    benchmark::DoNotOptimize(bar.last);
}
BENCHMARK(BM_ProgressPositionOnTheGuiThread);

}  // namespace

int main(int argc, char** argv) {
    // Made first, since the event loops and queued calls need it.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
