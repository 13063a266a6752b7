#include "platform/clock/SkippingClock.h"

#include <algorithm>

namespace platform {
namespace {

// A skip notifies every waiter, but that can fall between a waiter's deadline check
// and its wait; the real-time slice bounds what such a miss costs.
constexpr auto kSkippingMissedWakeSlice = std::chrono::milliseconds(20);

}  // namespace

Clock::TimePoint SkippingClock::now() const {
    return std::chrono::steady_clock::now() + skipped();
}

Clock::WallTime SkippingClock::wallNow() const {
    return std::chrono::system_clock::now() +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(skipped());
}

bool SkippingClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                              TimePoint deadline, const std::function<bool()>& pred) {
    addWaiter(&cv);
    bool result = pred();
    while (!result) {
        const TimePoint current = now();
        if (current >= deadline) break;
        cv.wait_for(lock, std::min<Duration>(deadline - current, kSkippingMissedWakeSlice));
        result = pred();
    }
    removeWaiter(&cv);
    return result;
}

void SkippingClock::sleepUntil(TimePoint deadline) {
    // One skip at a time: two sleeps together end when the later one would.
    std::lock_guard guard(mutex_);
    const TimePoint current = now();
    if (deadline <= current) return;
    skipped_.fetch_add((deadline - current).count(), std::memory_order_acq_rel);
    for (std::condition_variable* cv : waiters_) cv->notify_all();
}

std::size_t SkippingClock::waiterCount() const {
    std::lock_guard guard(mutex_);
    return waiters_.size();
}

void SkippingClock::addWaiter(std::condition_variable* cv) {
    std::lock_guard guard(mutex_);
    waiters_.insert(cv);
}

void SkippingClock::removeWaiter(std::condition_variable* cv) {
    std::lock_guard guard(mutex_);
    waiters_.erase(waiters_.find(cv));
}

}  // namespace platform
