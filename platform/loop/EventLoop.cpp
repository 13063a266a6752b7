/*
 * Runs posted tasks and timers on the thread that calls run(), while other threads add work under
 * one mutex. Each change is made under the lock and then announced on changed_, which wakes the
 * loop to look again. The loop empties the posted queue first, then takes the timer that is
 * longest overdue, and otherwise sleeps until the next due time. generation_ tells a sleeping loop
 * that the timer set has changed and its deadline may be out of date. runPending offers one
 * bounded pass without waiting.
 */
#include "platform/loop/EventLoop.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr EventLoop::Duration kShortestInterval = std::chrono::milliseconds(1);

}  // namespace

void EventLoop::post(Task task) {
    {
        std::lock_guard guard(mutex_);
        posted_.push_back(std::move(task));
    }
    changed_.notify_all();
}

EventLoop::TimerId EventLoop::startTimer(Duration interval, Task task) {
    return addTimer(std::max(interval, kShortestInterval), std::move(task), true);
}

EventLoop::TimerId EventLoop::singleShot(Duration delay, Task task) {
    return addTimer(std::max(delay, Duration::zero()), std::move(task), false);
}

EventLoop::TimerId EventLoop::addTimer(Duration interval, Task task, bool repeat) {
    TimerId id;
    {
        std::lock_guard guard(mutex_);
        // After the counter wraps, 0 is skipped, and so is an id that a long-lived timer still
        // uses.
        do {
            id = ++lastTimerId_;
        } while (id == 0 || timers_.contains(id));
        // Makes a waiting run() work out its deadline again, as this timer may be due sooner.
        ++generation_;
        timers_[id] = Timer{Clock::current().deadlineAfter(interval),
                            repeat ? interval : Duration::zero(), std::move(task)};
    }
    changed_.notify_all();
    return id;
}

bool EventLoop::cancelTimer(TimerId id) {
    bool erased;
    {
        std::lock_guard guard(mutex_);
        erased = timers_.erase(id) > 0;
        if (erased) ++generation_;
    }
    changed_.notify_all();
    return erased;
}

void EventLoop::quit(int exitCode) {
    {
        std::lock_guard guard(mutex_);
        quitting_ = true;
        exitCode_ = exitCode;
    }
    changed_.notify_all();
}

// Looks the timer up afresh, so an id cancelled since it was chosen gives nothing.
std::optional<EventLoop::Task> EventLoop::takeTimer(TimerId id, Clock::TimePoint now) {
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.due > now) return std::nullopt;
    Timer& timer = it->second;
    ++generation_;
    if (timer.interval == Duration::zero()) {
        Task task = std::move(timer.task);
        timers_.erase(it);
        return task;
    }
    // Counted from now, not from the missed due time: a 10 ms timer due at 100 and taken at 135 is
    // next due at 145.
    timer.due = now + timer.interval;
    return timer.task;  // a copy: the timer may be cancelled while it runs
}

std::optional<EventLoop::TimerId> EventLoop::firstDue(Clock::TimePoint now) const {
    std::optional<TimerId> first;
    Clock::TimePoint earliest{};
    for (const auto& [id, timer] : timers_) {
        // The strict comparison lets the lower id win when two timers are due at the same moment,
        // as the map is walked in id order.
        if (timer.due <= now && (!first || timer.due < earliest)) {
            earliest = timer.due;
            first = id;
        }
    }
    return first;
}

Clock::TimePoint EventLoop::nextDue() const {
    Clock::TimePoint next = Clock::TimePoint::max();
    // Without timers the result stays at max, and the loop then waits for a notification.
    for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
    return next;
}

std::size_t EventLoop::runPending() {
    std::deque<Task> tasks;
    // Holds ids, not timers, because a task run below may cancel one of them.
    std::vector<TimerId> due;
    Clock::TimePoint now = Clock::current().now();
    {
        std::lock_guard guard(mutex_);
        // Tasks posted by the ones run below go into the emptied queue and wait for the next call,
        // so this one ends.
        tasks.swap(posted_);
        for (const auto& [id, timer] : timers_) {
            if (timer.due <= now) due.push_back(id);
        }
    }
    std::size_t ran = 0;
    for (Task& task : tasks) {
        task();
        ++ran;
    }
    // Only the timers due when the call began, each once.
    for (TimerId id : due) {
        std::optional<Task> task;
        {
            std::lock_guard guard(mutex_);
            // Empty when an earlier task in this pass cancelled the timer.
            task = takeTimer(id, now);
        }
        if (!task) continue;
        (*task)();
        ++ran;
    }
    return ran;
}

int EventLoop::run() {
    // From here until run() returns, isLoopThread() is true on this thread.
    loopThread_.store(std::this_thread::get_id());
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        if (!posted_.empty()) {
            Task task = std::move(posted_.front());
            posted_.pop_front();
            // Released around the call, since the task may itself post, cancel or quit, which take
            // the same mutex.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        Clock& clock = Clock::current();
        Clock::TimePoint now = clock.now();
        if (std::optional<TimerId> id = firstDue(now)) {
            std::optional<Task> task = takeTimer(*id, now);
            lock.unlock();
            (*task)();
            lock.lock();
            continue;
        }
        // Read under the lock that the wait gives up, so a change made from then on differs from
        // this number and ends the wait.
        std::uint64_t generation = generation_;
        clock.waitUntil(lock, changed_, nextDue(),
                        [&] { return quitting_ || !posted_.empty() || generation_ != generation; });
    }
    // Reset on the way out, not on entry, so a quit that comes before run() still ends it at once.
    // Tasks left in the queue stay for the next run.
    quitting_ = false;
    int code = exitCode_;
    exitCode_ = 0;
    loopThread_.store(std::thread::id());
    return code;
}

}  // namespace platform
