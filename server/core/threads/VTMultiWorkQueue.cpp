#include "server/core/threads/VTMultiWorkQueue.h"

#include <algorithm>

#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"

namespace {

constexpr std::uint32_t kDispatcherStack = 4096;

bool validIndex(int index) {
    return index >= 0 && index < CVTMultiWorkQueue::kMaxWorkers;
}

}  // namespace

CVTMultiWorkQueue::~CVTMultiWorkQueue() {
    CVTMultiWorkQueue::StopWorkers();
}

std::uint32_t CVTMultiWorkQueue::Insert(ItemPtr item) {
    std::uint32_t id = 0;
    {
        // Under the lock, so a held-back item put back meanwhile is ordered with it.
        CVTLock guard(QueueLock());
        id = CVTQueue::Insert(std::move(item));
        if (id != 0) headDelayed_.store(false);
    }
    if (id != 0) WakeWorker();
    return id;
}

bool CVTMultiWorkQueue::StartWorkers(int count) {
    if (count < 1 || count > kMaxWorkers) {
        vtSetLastError(kVTErrorMultiThreadQueue);
        return false;
    }
    CVTLock guard(QueueLock());
    // Replacing running workers would destroy them under the lock they report to.
    if (HasWorkers()) {
        vtSetLastError(kVTErrorMultiThreadQueue);
        return false;
    }
    inUse_.store(count);
    CVTThread::Start(kDispatcherStack);
    for (int index = 0; index < count; ++index) {
        CreateWorker(index);
        CVTMultiWorker* worker = workers_[index].get();
        if (worker == nullptr) {
            vtSetLastError(kVTErrorMultiThreadQueue);
            continue;
        }
        worker->SetOwner(this);
        worker->Start();
        ++filled_;
    }
    NotifyWaiter();
    return true;
}

void CVTMultiWorkQueue::StopWorkers() {
    Clear();
    Stop();
    std::array<CVTMultiWorker*, kMaxWorkers> running{};
    {
        CVTLock guard(QueueLock());
        inUse_.store(0);
        filled_.store(0);
        for (int index = 0; index < kMaxWorkers; ++index) running[index] = workers_[index].get();
    }
    // Outside the lock: a worker finishing its item reports WorkerDone, which takes it.
    for (CVTMultiWorker* worker : running) {
        if (worker != nullptr) worker->Stop();
    }
    CVTLock guard(QueueLock());
    for (int index = 0; index < kMaxWorkers; ++index) {
        if (!workers_[index]) continue;
        DestroyWorker(index);
        if (workers_[index]) {
            vtSetLastError(kVTErrorMultiThreadQueue);
            workers_[index].reset();
        }
    }
    busy_.store(0);
}

void CVTMultiWorkQueue::WorkerBusy() {
    CVTLock guard(QueueLock());
    // Not capped at the workers in use: a worker that has gone idle may take its next
    // item before it reports the last one done, and for that moment counts twice. A
    // cap would lose this item, and the dispatcher would then offer items to a busy
    // worker over and over while it works.
    busy_.store(busy_.load() + 1);
}

void CVTMultiWorkQueue::WorkerDone() {
    CVTLock guard(QueueLock());
    int busy = busy_.load();
    busy_.store(std::max(busy - 1, 0));
    // With a slot left empty the busy count never reaches the number in use, so the
    // dispatcher is also told to look again without being woken as if for an item.
    if (busy == inUse_.load()) {
        Wake();
    } else {
        NotifyWaiter();
    }
}

CVTMultiWorker* CVTMultiWorkQueue::GetWorker(int index) const {
    return validIndex(index) ? workers_[index].get() : nullptr;
}

void CVTMultiWorkQueue::SetWorker(int index, std::unique_ptr<CVTMultiWorker> worker) {
    if (validIndex(index)) workers_[index] = std::move(worker);
}

std::unique_ptr<CVTMultiWorker> CVTMultiWorkQueue::ReleaseWorker(int index) {
    return validIndex(index) ? std::move(workers_[index]) : nullptr;
}

void CVTMultiWorkQueue::DestroyWorker(int index) {
    ReleaseWorker(index).reset();
}

bool CVTMultiWorkQueue::Dispatch(ItemPtr item) {
    CVTLock guard(QueueLock());
    int inUse = inUse_.load();
    for (int index = 0; index < inUse && !IsStopRequested(); ++index) {
        if (workers_[index] && workers_[index]->Assign(*item)) return true;
    }
    if (IsStopRequested()) {
        Discard(std::move(item));
    } else {
        PutBack(std::move(item));
    }
    return false;
}

bool CVTMultiWorkQueue::ReadyToDispatch() const {
    return !IsEmpty() && busy_.load() < filled_.load() && !headDelayed_.load();
}

void CVTMultiWorkQueue::Run() {
    while (!IsStopRequested()) {
        Duration timeout = std::chrono::milliseconds(GetIdleTimeout());
        bool idleWait = true;
        if (headDelayed_.load()) {
            Duration remaining = DelayRemaining();
            if (remaining < timeout) {
                timeout = remaining;
                idleWait = false;
            }
        }
        // Waiting on "something to hand out" rather than the event alone: an item
        // added or a worker freed during the pass is not left for the time-out, and
        // items no worker can take yet do not make the dispatcher spin.
        bool woken = WaitWake(timeout, [this] { return ReadyToDispatch(); });
        if (IsStopRequested()) break;

        headDelayed_.store(false);
        for (int passed = 0; passed <= inUse_.load(); ++passed) {
            ItemPtr item = PopHead();
            if (!item) break;
            if (item->GetPriority() <= 0 && IsDelayed()) {
                CVTLock guard(QueueLock());
                headDelayed_.store(PutBack(std::move(item)));
                break;
            }
            if (!Dispatch(std::move(item))) break;
        }
        if (!woken && idleWait) OnIdle();
        ResetWake();
    }
}
