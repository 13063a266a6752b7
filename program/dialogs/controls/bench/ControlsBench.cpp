// What the meters of an open dialog cost the GUI thread: 24 LED bars with their
// displays and 24 level meters, each given 30 values a second, painted as the event
// loop paints them (offscreen). One iteration is one second of meter traffic; the
// counter core_percent is the thread's CPU time in that second as a share of one
// core. The dialogs' budget, with the server link, is 10 %; the controls' goal 5 %.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMeter.h"
#include "program/dialogs/controls/ValueDisplay.h"

namespace {

constexpr int kChannels = 24;
constexpr int kValuesPerSecond = 30;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// A window of channel strips: display and LED bar, then a level meter.
class MeterWindow : public QWidget {
  public:
    MeterWindow() {
        resize(kChannels * 40, 260);
        for (int i = 0; i < kChannels; ++i) {
            auto* display = new controls::ValueDisplay(this);
            display->SetUnitText(QStringLiteral(" dB"));
            display->setGeometry(i * 40, 0, 38, 18);
            auto* bar = new controls::LedBar(this);
            bar->SetRange(-30, 18);
            bar->SetSectionEnds(4, 16);
            bar->setGeometry(i * 40 + 4, 20, 12, 96);
            display->OnChange = [display, bar] { bar->SetPosition(display->Value()); };
            auto* meter = new controls::TbsMeter(this);
            meter->SetLevelMax(20);
            meter->SetLevelMin(-30);
            meter->setGeometry(i * 40 + 20, 130, 10, 106);
            displays.push_back(display);
            meters.push_back(meter);
        }
    }

    // Frame `frame` of the traffic: every channel a new value on a slow sweep.
    void feed(long frame) {
        for (int i = 0; i < kChannels; ++i) {
            const double phase = (frame + 7.0 * i) / kValuesPerSecond;
            const double value = std::round(-30 + 24 * (1 + std::sin(phase * 2.1)));
            displays[static_cast<std::size_t>(i)]->SetValue(value);
            meters[static_cast<std::size_t>(i)]->SetLevel(value);
        }
    }

    std::vector<controls::ValueDisplay*> displays;
    std::vector<controls::TbsMeter*> meters;
};

void BM_OneSecondOfMeters(benchmark::State& state) {
    MeterWindow window;
    window.show();
    QApplication::processEvents();
    long frame = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        for (int i = 0; i < kValuesPerSecond; ++i) {
            window.feed(frame++);
            QApplication::processEvents();
        }
        cpu += threadCpuSeconds() - start;
    }
    state.counters["core_percent"] = 100.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneSecondOfMeters)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
