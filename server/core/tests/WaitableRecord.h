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
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            lock.unlock();
            const bool result = done();
            lock.lock();
            return result;
        });
    }

  protected:
    std::mutex mutex_;
    std::condition_variable changed_;
};
