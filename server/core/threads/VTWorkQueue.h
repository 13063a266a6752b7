#pragma once

#include <atomic>
#include <cstdint>

#include "server/core/threads/VTQueue.h"
#include "server/core/threads/VTThread.h"

// A queue with a worker thread: the worker processes items one by one as they come
// and calls OnIdle when nothing came within the idle time-out. The first successful
// Insert starts the worker. Items are destroyed after ProcessItem; one that still owns
// its payload then sets the last error 1014, so ProcessItem takes the payload out.
//
// A derived class calls Stop (and Clear, when it overrides OnDiscard) in its own
// destructor: ProcessItem and OnIdle are gone by the time ~CVTWorkQueue runs.
class CVTWorkQueue : public CVTQueue, public CVTThread {
  public:
    static constexpr std::uint32_t kDefaultIdleTimeoutMs = 1000;

    CVTWorkQueue() = default;
    ~CVTWorkQueue() override;

    std::uint32_t Insert(ItemPtr item) override;
    ItemPtr PopHead() override;
    void Clear() override;

    // Starts the worker; a non-zero priority is applied to it (CVTThread::SetPriority).
    virtual bool Start(int priority = 0);

    // Holds back items of priority 0 or less for `ms` from now (a multi-worker queue's
    // dispatcher honours it); 0 lifts the delay.
    void SetDelay(std::uint32_t ms);
    // True while no more than the delay has passed since SetDelay; after that the
    // delay is gone until set again. Tick differences are unsigned, so the 32-bit
    // tick wrap does no harm.
    virtual bool IsDelayed();

    std::uint32_t GetIdleTimeout() const { return idleTimeoutMs_.load(); }
    void SetIdleTimeout(std::uint32_t ms) { idleTimeoutMs_.store(ms); }

  protected:
    virtual void ProcessItem(CVTQueueItem& item) = 0;
    virtual void OnIdle() = 0;

    void Run() override;

    // Starts the worker if it is not running and wakes it (after an insertion).
    void WakeWorker();

    // Time until IsDelayed turns false; zero when there is no delay.
    Duration DelayRemaining();

  private:
    std::atomic<std::uint32_t> idleTimeoutMs_{kDefaultIdleTimeoutMs};
    std::uint32_t delayMs_ = 0;  // under the queue lock
    std::uint32_t delaySetTick_ = 0;
};
