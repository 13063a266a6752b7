#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <vector>

#include "program/dialogs/controls/ClockTimer.h"

namespace dialogs {

// Paces the meter displays of all open dialogs: a reading waits here until the next
// tick (about 30 a second), so two dozen meters reporting 30 times a second each repaint
// together instead of one by one. Ticks go by the process-wide clock.
class MeterPacer final : public QObject {
  public:
    static constexpr std::chrono::milliseconds kTick{33};

    // The program's one pacer, made on first use and gone with the application.
    static MeterPacer& instance();

    // `show` runs at the next tick, under `key` (a later call under the same key replaces
    // it).
    void Post(const void* key, std::function<void()> show);
    // Drops what waits under `key`.
    void Cancel(const void* key);

  private:
    explicit MeterPacer(QObject* parent);
    void Tick();

    struct Waiting {
        const void* key;
        std::function<void()> show;
    };
    std::vector<Waiting> waiting_;
    controls::ClockTimer timer_;
};

}  // namespace dialogs
