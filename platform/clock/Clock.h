#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

// The one source of time for the whole suite. Every time-out and wait goes through
// the process-wide clock, so tests can install a ManualClock and run hours of
// protocol time in milliseconds without sleeping to synchronise.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;

    // Waits on `cv` (with `lock` held on entry and on return) until `pred` holds or
    // the clock reaches `deadline`. Returns the final value of `pred`.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           TimePoint deadline, const std::function<bool()>& pred) = 0;
    virtual void sleepUntil(TimePoint deadline) = 0;

    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 Duration timeout, const std::function<bool()>& pred) {
        return waitUntil(lock, cv, deadlineAfter(timeout), pred);
    }
    void sleepFor(Duration duration) { sleepUntil(deadlineAfter(duration)); }

    // Milliseconds since an arbitrary start, wrapping like a 32-bit tick counter.
    std::uint32_t tickCount() const;

    // A deadline that saturates instead of overflowing for "wait forever" time-outs.
    TimePoint deadlineAfter(Duration timeout) const;

    // The process-wide clock: the system clock unless a test installed another.
    static Clock& current();
    // Installs `clock` as the process-wide clock; nullptr restores the system clock.
    static void install(Clock* clock);
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    WallTime wallNow() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& pred) override;
    void sleepUntil(TimePoint deadline) override;
};

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { Clock::install(&clock); }
    ~ScopedClock() { Clock::install(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
