#pragma once

#include <atomic>

#include "server/core/threads/VTQueue.h"
#include "server/core/threads/VTThread.h"

class CVTMultiWorkQueue;

// One worker of a CVTMultiWorkQueue: takes one item at a time from the dispatcher and
// processes it on its own thread. A derived class calls Stop in its own destructor.
class CVTMultiWorker : public CVTThread {
  public:
    static constexpr std::chrono::milliseconds kWaitSlice{2000};

    CVTMultiWorker() = default;
    ~CVTMultiWorker() override;

    // Accepts `item` when idle, owned by a queue and not stopping: TakeItem copies
    // what the worker needs (the caller destroys the item afterwards, so an owned
    // payload is taken out with TakePayload) and the thread is woken to Process it.
    virtual bool Assign(CVTQueueItem& item);

    bool IsIdle() const { return idle_.load(); }
    CVTMultiWorkQueue* GetOwner() const { return owner_.load(); }
    void SetOwner(CVTMultiWorkQueue* owner) { owner_.store(owner); }

  protected:
    void Run() override;
    virtual void TakeItem(CVTQueueItem& item) = 0;
    virtual void Process() = 0;

  private:
    std::atomic<CVTMultiWorkQueue*> owner_{nullptr};
    std::atomic<bool> idle_{true};
    std::atomic<bool> assigned_{false};  // an item was taken and awaits Process
};
