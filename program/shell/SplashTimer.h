#pragma once

#include <chrono>

#include "platform/clock/Clock.h"

namespace shell {

// The splash window's timer on the process-wide clock: it runs from its start until
// its time has passed (its first tick) or it is stopped.
class SplashTimer {
  public:
    static constexpr std::chrono::milliseconds kInterval{10000};

    void start();
    void stop() { stopped_ = true; }
    bool running() const;

  private:
    platform::Clock::TimePoint deadline_{};
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace shell
