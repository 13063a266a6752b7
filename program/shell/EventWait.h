#pragma once

#include <functional>

#include "platform/clock/Clock.h"

namespace shell {

// Keeps the windows alive while the program waits: runs a nested event loop until
// the process-wide clock reaches `deadline` or `done` holds (checked every few
// milliseconds). Returns whether `done` held. Needs a QCoreApplication.
bool WaitWithMessagesUntil(platform::Clock::TimePoint deadline,
                           const std::function<bool()>& done = {});

// Waits `seconds` (rounded to milliseconds) of the clock with the windows alive.
void WaitWithMessages(double seconds);

// Tests: runs `hook` each time a wait looks at the clock, before it looks, so a test
// can move a manual clock on by a fixed step per look. Lasts for the object's life.
class ScopedWaitHook {
  public:
    explicit ScopedWaitHook(std::function<void()> hook);
    ~ScopedWaitHook();
    ScopedWaitHook(const ScopedWaitHook&) = delete;
    ScopedWaitHook& operator=(const ScopedWaitHook&) = delete;
};

}  // namespace shell
