#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Base of the test recorders: a lock over what was recorded, and a wait, bounded in
// real time, for another thread to record what a test expects. The bound is real
// time on purpose: it waits for another thread's call, not for protocol time.
class WaitableRecord {
  public:
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        while (true) {
            // `done` reads through the recorder's own accessors, which take the lock.
            lock.unlock();
            const bool result = done();
            lock.lock();
            if (result) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            // A record made while `done` ran is seen on the next look at the latest:
            // the wait is sliced, as the notify may have come before it began.
            changed_.wait_for(lock, kSlice);
        }
    }

  protected:
    static constexpr std::chrono::milliseconds kSlice{10};

    std::mutex mutex_;
    std::condition_variable changed_;
};
