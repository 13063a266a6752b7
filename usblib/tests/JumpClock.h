#pragma once

#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"

namespace usblib_test {

// A manual clock whose sleeps do not take real time: a sleeping thread moves the
// clock on to its wake-up time at once (waking every wait that falls due on the
// way). Waits for a condition still wait, in real time, for the condition or for
// the clock to reach their deadline. Long fixed pauses of the code under test then
// cost nothing, and a time-out happens only when the test advances the clock.
class JumpClock final : public platform::Clock {
  public:
    TimePoint now() const override {
        const TimePoint time = manual_.now();
        lastRead() = time;
        return time;
    }
    WallTime wallNow() const override { return manual_.wallNow(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& pred) override {
        return manual_.waitUntil(lock, cv, deadline, pred);
    }
    void sleepUntil(TimePoint deadline) override {
        {
            // A sleep asks for a deadline from the time its thread has just read.
            std::lock_guard guard(sleepsMutex_);
            sleeps_.push_back({std::this_thread::get_id(), deadline - lastRead()});
        }
        std::lock_guard guard(jumpMutex_);
        const TimePoint current = manual_.now();
        if (deadline > current) manual_.advance(deadline - current);
    }
    void advance(Duration step) { manual_.advance(step); }
    // The pauses a thread slept, in order, those shorter than `atLeast` left out.
    std::vector<Duration> sleepsOf(std::thread::id thread, Duration atLeast = Duration::zero()) {
        std::lock_guard guard(sleepsMutex_);
        std::vector<Duration> picked;
        for (const auto& [who, pause] : sleeps_)
            if (who == thread && pause >= atLeast) picked.push_back(pause);
        return picked;
    }
    std::size_t waiterCount() const { return manual_.waiterCount(); }
    bool awaitWaiters(std::size_t count,
                      std::chrono::milliseconds realTimeout = std::chrono::seconds(5)) const {
        return manual_.awaitWaiters(count, realTimeout);
    }

  private:
    platform::ManualClock manual_;
    std::mutex jumpMutex_;
    std::mutex sleepsMutex_;
    std::vector<std::pair<std::thread::id, Duration>> sleeps_;
    static TimePoint& lastRead() {
        static thread_local TimePoint time;
        return time;
    }
};

}  // namespace usblib_test
