#include "platform/clock/Clock.h"

#include <atomic>
#include <new>
#include <thread>

namespace platform {
namespace {

// Never destroyed: threads that end while the process exits (a link closing, a unit
// let go of late) still wait on it after the statics have gone. Made in static storage,
// so a library that carries it and is unloaded leaves nothing behind on the heap.
SystemClock& systemClock() {
    alignas(SystemClock) static unsigned char storage[sizeof(SystemClock)];
    static SystemClock* const clock = new (storage) SystemClock;
    return *clock;
}

std::atomic<Clock*>& installedClock() {
    static std::atomic<Clock*> clock{nullptr};
    return clock;
}

}  // namespace

Clock& Clock::current() {
    Clock* clock = installedClock().load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::install(Clock* clock) { installedClock().store(clock, std::memory_order_release); }

std::uint32_t Clock::tickCount() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

Clock::TimePoint Clock::deadlineAfter(Duration timeout) const {
    TimePoint start = now();
    if (timeout > TimePoint::max() - start) return TimePoint::max();
    return start + timeout;
}

Clock::TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

Clock::WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

bool SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            TimePoint deadline, const std::function<bool()>& pred) {
    if (deadline == TimePoint::max()) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_until(lock, deadline, pred);
}

void SystemClock::sleepUntil(TimePoint deadline) { std::this_thread::sleep_until(deadline); }

}  // namespace platform
