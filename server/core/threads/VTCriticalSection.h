#pragma once

#include <atomic>
#include <mutex>

// A re-entrant lock that knows whether it is held. Enter/Leave (or lock/unlock, so
// std::lock_guard and std::unique_lock work) keep the held flag current; nested
// entries by the owning thread count, and the flag drops only at the last Leave.
class CVTCriticalSection {
  public:
    CVTCriticalSection() = default;
    virtual ~CVTCriticalSection() = default;
    CVTCriticalSection(const CVTCriticalSection&) = delete;
    CVTCriticalSection& operator=(const CVTCriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();
    // True while some thread holds the section.
    bool IsHeld() const { return held_.load(); }

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

  private:
    std::recursive_mutex mutex_;
    int depth_ = 0;  // written only by the holder
    std::atomic<bool> held_{false};
};

using CVTLock = std::lock_guard<CVTCriticalSection>;
