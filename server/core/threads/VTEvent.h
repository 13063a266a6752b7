#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/clock/Clock.h"

// A manual-reset event: once set it stays set, releasing every waiter, until Reset.
// Created not set. Waits go through platform::Clock::current().
class CVTEvent {
  public:
    using Duration = platform::Clock::Duration;
    static constexpr Duration kInfinite = Duration::max();

    CVTEvent() = default;
    virtual ~CVTEvent() = default;
    CVTEvent(const CVTEvent&) = delete;
    CVTEvent& operator=(const CVTEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Waits until the event is set or `alsoReady` holds, at most `timeout`. Returns
    // false on time-out. `alsoReady` runs under the event's own lock and must only
    // read atomics: whoever makes it true calls Set or Notify afterwards.
    bool Wait(Duration timeout, const std::function<bool()>& alsoReady = nullptr);

    // Re-checks waiters' `alsoReady` without setting the event.
    void Notify();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};
