/*
 * One thread alternates between a wait without limit for a signal and a timed quiet wait that each
 * new signal restarts. Signal and Stop set flags under the mutex and wake the thread, which reads
 * the lock count only after a quiet wait has run out.
 */
#include "server/app/IdleMonitor.h"

#include <utility>

IdleMonitor::IdleMonitor(std::function<std::int32_t()> lockCount, std::function<void()> onIdle)
    : lockCount_(std::move(lockCount)), onIdle_(std::move(onIdle)) {}

IdleMonitor::~IdleMonitor() {
    Stop();
}

void IdleMonitor::Start() {
    std::lock_guard guard(mutex_);
    // A thread that has ended by itself stays joinable, so a new Start takes effect only after
    // Stop has joined it.
    if (thread_.joinable()) return;
    stop_ = false;
    ended_ = false;
    thread_ = std::thread(&IdleMonitor::run, this);
}

void IdleMonitor::Stop() {
    {
        std::lock_guard guard(mutex_);
        stop_ = true;
    }
    event_.notify_all();
    // A Stop reached from onIdle_ runs on the monitor's own thread, which cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void IdleMonitor::Signal() {
    {
        std::lock_guard guard(mutex_);
        activity_ = true;
        signalled_ = true;
    }
    event_.notify_all();
}

void IdleMonitor::run() {
    platform::Clock& clock = platform::Clock::current();
    std::unique_lock lock(mutex_);
    const auto signalledOrStopped = [this] { return signalled_ || stop_; };
    while (!stop_) {
        ++longWaits_;
        progress_.notify_all();
        clock.waitUntil(lock, event_, platform::Clock::TimePoint::max(), signalledOrStopped);
        if (stop_) break;
        signalled_ = false;
        // Every fall to zero within the wait starts it again.
        bool signalled = true;
        // With signals at 0 s and 5 s, the wait begun at 0 s is cut short and the next one runs
        // out at 13 s.
        while (signalled && !stop_) {
            activity_ = false;
            ++quietWaits_;
            progress_.notify_all();
            signalled = clock.waitFor(lock, event_, kIdleTime, signalledOrStopped);
            if (signalled) signalled_ = false;
        }
        if (stop_) break;
        // A client may have come during the quiet wait without any fall to zero; the count is then
        // above zero and the thread returns to the unlimited wait.
        if (!activity_ && lockCount_() <= 0) {
            // Released so that onIdle_ may lead to Signal or Stop, which take the same mutex.
            lock.unlock();
            onIdle_();
            lock.lock();
            ended_ = true;
            progress_.notify_all();
            return;
        }
    }
}

bool IdleMonitor::AwaitQuietWaits(std::uint64_t count) const {
    std::unique_lock lock(mutex_);
    return progress_.wait_for(lock, std::chrono::seconds(10), [&] { return quietWaits_ >= count; });
}

bool IdleMonitor::AwaitLongWaits(std::uint64_t count) const {
    std::unique_lock lock(mutex_);
    return progress_.wait_for(lock, std::chrono::seconds(10), [&] { return longWaits_ >= count; });
}

bool IdleMonitor::AwaitEnded() const {
    std::unique_lock lock(mutex_);
    return progress_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
}
