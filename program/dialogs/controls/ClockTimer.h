#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

#include "platform/clock/Clock.h"

namespace controls {

// A repeating timer of the GUI thread that goes by the process-wide clock, so a
// test with a manual clock decides when it fires. Like a window timer it fires at
// most once per look however late it is, and the next firing is counted from then.
// A real Qt timer wakes it when its time should have come; tests move the clock and
// call FireDue.
class ClockTimer {
  public:
    using Handler = std::function<void()>;

    explicit ClockTimer(Handler onTimeout);
    ~ClockTimer();
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    // Starts (or restarts) counting `interval` from now.
    void start(std::chrono::milliseconds interval);
    // A new interval, counted from now; also starts a stopped timer.
    void setInterval(std::chrono::milliseconds interval) { start(interval); }
    void stop();
    bool isActive() const { return active_; }
    std::chrono::milliseconds interval() const { return interval_; }

    // Fires, once each and in order of their times, the running timers whose time
    // the process-wide clock has reached: what the event loop does on its own.
    static void FireDue();

  private:
    bool due() const;
    void arm();
    void fire();
    void onWake();

    Handler onTimeout_;
    QTimer wake_;
    std::chrono::milliseconds interval_{0};
    platform::Clock::TimePoint deadline_{};
    bool active_ = false;
};

}  // namespace controls
