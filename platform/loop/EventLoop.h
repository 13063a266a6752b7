#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock/Clock.h"

namespace platform {

// The main-thread executor: what a hidden window and its message loop were. Any
// thread posts work; the thread in run() executes it in order, together with timers
// that the process-wide clock drives. Tasks run outside the loop's lock, so they may
// post, start and cancel timers, and quit.
class EventLoop {
  public:
    using Task = std::function<void()>;
    using TimerId = std::uint32_t;
    using Duration = Clock::Duration;

    EventLoop() = default;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Queues `task` behind everything posted before it. Any thread.
    void post(Task task);

    // Calls `task` every `interval` (at least 1 ms) until cancelled; a late loop
    // catches up with one call, not one per missed interval. Any thread.
    TimerId startTimer(Duration interval, Task task);
    // Calls `task` once after `delay`. Any thread.
    TimerId singleShot(Duration delay, Task task);
    // False when no such timer is pending. Cancelled from the loop thread, a timer
    // never fires afterwards.
    bool cancelTimer(TimerId id);

    // Runs posted tasks and due timers until quit; returns the exit code and leaves
    // the loop ready to run again.
    int run();
    // Ends run() once the task in progress has returned. Any thread.
    void quit(int exitCode);

    // Runs what is due now without waiting: the tasks posted before the call, then
    // the timers due at the clock's current time. Returns how many ran. For tests and
    // for a caller that pumps the loop itself.
    std::size_t runPending();

    bool isLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }

  private:
    struct Timer {
        Clock::TimePoint due;
        Duration interval;  // zero for a single shot
        Task task;
    };

    TimerId addTimer(Duration interval, Task task, bool repeat);
    // Under the lock: the task of timer `id` when it is due, re-arming a repeating
    // timer and removing a single shot.
    std::optional<Task> takeTimer(TimerId id, Clock::TimePoint now);
    // Under the lock: the timer due longest ago, if any is due.
    std::optional<TimerId> firstDue(Clock::TimePoint now) const;
    Clock::TimePoint nextDue() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> posted_;
    std::map<TimerId, Timer> timers_;
    TimerId lastTimerId_ = 0;
    std::uint64_t generation_ = 0;  // changes whenever the timer set does
    bool quitting_ = false;
    int exitCode_ = 0;
    std::atomic<std::thread::id> loopThread_{};
};

}  // namespace platform
