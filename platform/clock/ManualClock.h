#pragma once

#include <cstddef>
#include <set>

#include "platform/clock/Clock.h"

namespace platform {

// A clock that moves only when a test says so. Threads waiting on it are woken
// whenever time advances; tests can wait (in real time, bounded) until a given
// number of threads sit in clock waits before they advance.
class ManualClock final : public Clock {
public:
    ManualClock();

    TimePoint now() const override;
    WallTime wallNow() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& pred) override;
    void sleepUntil(TimePoint deadline) override;

    void advance(Duration step);
    void setWallTime(WallTime wall);

    std::size_t waiterCount() const;
    // True once at least `count` threads wait on this clock; false after
    // `realTimeout` of real time.
    bool awaitWaiters(std::size_t count,
                      std::chrono::milliseconds realTimeout = std::chrono::seconds(5)) const;

private:
    void addWaiter(std::condition_variable* cv);
    void removeWaiter(std::condition_variable* cv);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    TimePoint now_;
    WallTime wallAtStart_;
    TimePoint start_;
    std::multiset<std::condition_variable*> waiters_;
};

}  // namespace platform
