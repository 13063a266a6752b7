#pragma once

#include <atomic>
#include <set>

#include "platform/clock/Clock.h"

namespace platform {

// Real time, except that a sleep moves the clock on to its end at once (waking every
// wait whose deadline that passes). Waits for a condition still wait in real time for
// the condition or the deadline. A simulated world runs on it in tests: fixed pauses
// of many seconds cost nothing, while a time-out still gives the other side its time.
class SkippingClock final : public Clock {
  public:
    TimePoint now() const override;
    WallTime wallNow() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& pred) override;
    void sleepUntil(TimePoint deadline) override;

    // The time the sleeps have skipped so far.
    Duration skipped() const { return Duration(skipped_.load(std::memory_order_acquire)); }
    std::size_t waiterCount() const;

  private:
    void addWaiter(std::condition_variable* cv);
    void removeWaiter(std::condition_variable* cv);

    mutable std::mutex mutex_;
    std::atomic<Duration::rep> skipped_{0};
    std::multiset<std::condition_variable*> waiters_;
};

}  // namespace platform
