/*
 * Keeps a simulated time that moves when advance() is called and wakes the threads waiting for it.
 * A wait enters its condition variable in waiters_, and advance() notifies all those entered; each
 * waiter then checks its condition and deadline again. mutex_ guards the times and the waiter
 * list, while the caller's own lock guards the condition.
 */
#include "platform/clock/ManualClock.h"

namespace platform {
namespace {

// A notify from advance() can fall between a waiter's deadline check and its
// wait; the short real-time slice bounds what such a miss costs.
constexpr auto kManualMissedWakeSlice = std::chrono::milliseconds(5);

}  // namespace

// Members initialise in declaration order, so now_ is set before start_ copies it.
ManualClock::ManualClock()
    : now_(TimePoint(std::chrono::hours(1))),
      wallAtStart_(std::chrono::system_clock::from_time_t(1183248000)),  // 2007-07-01 00:00 UTC
      start_(now_) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard guard(mutex_);
    return now_;
}

Clock::WallTime ManualClock::wallNow() const {
    std::lock_guard guard(mutex_);
    // Wall time follows the steady time: 90 seconds of advance() after construction give 00:01:30
    // UTC.
    return wallAtStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - start_);
}

void ManualClock::setWallTime(WallTime wall) {
    std::lock_guard guard(mutex_);
    wallAtStart_ = wall;
    // Moves the anchor to the present, so time that has already passed is not added to the new
    // wall time. Steady deadlines are unaffected.
    start_ = now_;
}

void ManualClock::advance(Duration step) {
    std::lock_guard guard(mutex_);
    now_ += step;
    // Notifying under mutex_ keeps the pointers valid: a waiter must take the same mutex in
    // removeWaiter() before its condition variable can go away.
    for (std::condition_variable* cv : waiters_) cv->notify_all();
    changed_.notify_all();
}

void ManualClock::addWaiter(std::condition_variable* cv) {
    std::lock_guard guard(mutex_);
    waiters_.insert(cv);
    // Wakes awaitWaiters(), whose count may now be reached.
    changed_.notify_all();
}

void ManualClock::removeWaiter(std::condition_variable* cv) {
    std::lock_guard guard(mutex_);
    // Erases a single entry. Erasing by value would also drop other threads that wait on the same
    // condition variable.
    waiters_.erase(waiters_.find(cv));
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            TimePoint deadline, const std::function<bool()>& pred) {
    addWaiter(&cv);
    bool result = pred();
    // The condition is checked before the deadline, so one that already holds gives true even when
    // the deadline has passed.
    while (!result && now() < deadline) {
        cv.wait_for(lock, kManualMissedWakeSlice);
        result = pred();
    }
    removeWaiter(&cv);
    return result;
}

void ManualClock::sleepUntil(TimePoint deadline) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    // The condition never holds, so the deadline alone ends the sleep.
    waitUntil(lock, cv, deadline, [] { return false; });
}

std::size_t ManualClock::waiterCount() const {
    std::lock_guard guard(mutex_);
    return waiters_.size();
}

bool ManualClock::awaitWaiters(std::size_t count, std::chrono::milliseconds realTimeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, realTimeout, [&] { return waiters_.size() >= count; });
}

}  // namespace platform
