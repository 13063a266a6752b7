#include "server/core/threads/VTWorkQueue.h"

#include <chrono>

#include "platform/clock/Clock.h"

namespace {

constexpr std::uint32_t kWorkerStack = 4096;

}  // namespace

CVTWorkQueue::~CVTWorkQueue() {
    CVTWorkQueue::Clear();
    Stop();
}

std::uint32_t CVTWorkQueue::Insert(ItemPtr item) {
    std::uint32_t id = CVTQueue::Insert(std::move(item));
    if (id != 0) WakeWorker();
    return id;
}

void CVTWorkQueue::WakeWorker() {
    // Wake first: a worker started here then finds the wake-up already spent by its
    // first round, instead of receiving it late and skipping its next idle period.
    Wake();
    if (!IsRunning()) CVTThread::Start(kWorkerStack);
}

CVTQueue::ItemPtr CVTWorkQueue::PopHead() {
    CVTLock guard(QueueLock());
    ItemPtr item = CVTQueue::PopHead();
    if (IsEmpty()) ResetWake();
    return item;
}

void CVTWorkQueue::Clear() {
    CVTQueue::Clear();
    ResetWake();
}

bool CVTWorkQueue::Start(int priority) {
    bool started = CVTThread::Start(kWorkerStack);
    if (priority != 0) SetPriority(priority);
    return started;
}

void CVTWorkQueue::SetDelay(std::uint32_t ms) {
    CVTLock guard(QueueLock());
    delayMs_ = ms;
    delaySetTick_ = platform::Clock::current().tickCount();
}

bool CVTWorkQueue::IsDelayed() {
    CVTLock guard(QueueLock());
    if (delayMs_ == 0) return false;
    std::uint32_t elapsed = platform::Clock::current().tickCount() - delaySetTick_;
    if (elapsed <= delayMs_) return true;
    delayMs_ = 0;
    return false;
}

CVTThread::Duration CVTWorkQueue::DelayRemaining() {
    CVTLock guard(QueueLock());
    if (delayMs_ == 0) return Duration::zero();
    std::uint32_t elapsed = platform::Clock::current().tickCount() - delaySetTick_;
    if (elapsed > delayMs_) return Duration::zero();
    return std::chrono::milliseconds(delayMs_ - elapsed + 1);
}

void CVTWorkQueue::Run() {
    while (!IsStopRequested()) {
        // Waiting on "queue not empty" as well as the event: an item added between
        // the last pop and the reset below is not left for the idle time-out.
        bool woken =
            WaitWake(std::chrono::milliseconds(GetIdleTimeout()), [this] { return !IsEmpty(); });
        if (IsStopRequested()) break;
        while (ItemPtr item = PopHead()) ProcessItem(*item);
        if (!woken) OnIdle();
        ResetWake();
    }
}
