#include "server/core/threads/VTMultiWorker.h"

#include "server/core/threads/VTMultiWorkQueue.h"

CVTMultiWorker::~CVTMultiWorker() {
    Stop();
}

bool CVTMultiWorker::Assign(CVTQueueItem& item) {
    CVTMultiWorkQueue* owner = GetOwner();
    if (!IsIdle() || owner == nullptr || IsStopRequested()) return false;
    Start();
    idle_.store(false);
    owner->WorkerBusy();
    TakeItem(item);
    assigned_.store(true);
    Wake();
    return true;
}

void CVTMultiWorker::Run() {
    while (!IsStopRequested()) {
        WaitWake(kWaitSlice, [this] { return assigned_.load(); });
        ResetWake();
        // An accepted item is always processed, even when a stop came with it: the
        // dispatcher has already let go of it.
        if (assigned_.exchange(false)) {
            Process();
            idle_.store(true);
            if (CVTMultiWorkQueue* owner = GetOwner()) owner->WorkerDone();
        }
    }
}
