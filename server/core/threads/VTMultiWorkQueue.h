#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "server/core/threads/VTMultiWorker.h"
#include "server/core/threads/VTWorkQueue.h"

// A work queue whose own thread only dispatches: each item goes to the first idle
// worker of up to five (CVTMultiWorker). Items of priority 0 or less wait while the
// queue is delayed (SetDelay). The queue owns its workers.
//
// A derived class calls StopWorkers in its own destructor when it overrides
// DestroyWorker.
class CVTMultiWorkQueue : public CVTWorkQueue {
  public:
    static constexpr int kMaxWorkers = 5;

    CVTMultiWorkQueue() = default;
    ~CVTMultiWorkQueue() override;

    std::uint32_t Insert(ItemPtr item) override;

    // Starts the dispatcher and `count` (1 to 5) workers made by CreateWorker.
    // A count out of range, or workers started already: last error 1049 and false. A slot
    // CreateWorker leaves empty: last error 1049, the others still start; true.
    virtual bool StartWorkers(int count);
    // Clears the queue, stops the dispatcher and every worker and destroys them
    // (DestroyWorker); a slot DestroyWorker leaves filled sets 1049 and is emptied.
    virtual void StopWorkers();
    virtual bool HasWorkers() const { return inUse_.load() > 0; }
    // The busy count: items handed to workers and not yet reported done. The dispatcher
    // waits while it is not below the number of workers.
    virtual void WorkerBusy();
    virtual void WorkerDone();

    int GetBusyWorkers() const { return busy_.load(); }
    CVTMultiWorker* GetWorker(int index) const;

  protected:
    // Fills slot `index` with SetWorker.
    virtual void CreateWorker(int index) = 0;
    // Empties slot `index`; by default destroys its worker.
    virtual void DestroyWorker(int index);
    // Offers `item` to the workers in slot order; true when one took it. Otherwise
    // the item goes back to the head (or is dropped once a stop is requested).
    virtual bool Dispatch(ItemPtr item);

    void ProcessItem(CVTQueueItem& /*item*/) override {}
    void OnIdle() override {}
    void Run() override;

    void SetWorker(int index, std::unique_ptr<CVTMultiWorker> worker);
    std::unique_ptr<CVTMultiWorker> ReleaseWorker(int index);

  private:
    bool ReadyToDispatch() const;

    std::array<std::unique_ptr<CVTMultiWorker>, kMaxWorkers> workers_;  // under the queue lock
    std::atomic<int> busy_{0};
    std::atomic<int> inUse_{0};
    std::atomic<int> filled_{0};  // slots in use that hold a worker
    // The pass ended on a held-back item: waiting for items alone would spin.
    std::atomic<bool> headDelayed_{false};
};
