#include "server/core/kdp/KDPPacketWorkQueue.h"

#include <chrono>
#include <utility>

namespace kdp {

CKDPPacketWorkQueue::~CKDPPacketWorkQueue() {
    CKDPPacketWorkQueue::Clear();
    Stop();
}

std::uint32_t CKDPPacketWorkQueue::Insert(ItemPtr item) {
    std::uint32_t id = CKDPPacketQueue::Insert(std::move(item));
    if (id != 0) {
        // Wake first: a worker started here then finds the wake-up already spent by its
        // first round, instead of receiving it late and skipping its next idle period.
        Wake();
        if (!IsRunning()) Start(kWorkerStack);
    }
    return id;
}

CVTQueue::ItemPtr CKDPPacketWorkQueue::PopHead() {
    CVTLock guard(QueueLock());
    ItemPtr item = CKDPPacketQueue::PopHead();
    if (IsEmpty()) ResetWake();
    return item;
}

void CKDPPacketWorkQueue::Clear() {
    CKDPPacketQueue::Clear();
    ResetWake();
}

void CKDPPacketWorkQueue::Run() {
    while (!IsStopRequested()) {
        // The queue's own state counts as a wake-up too, so a job added between the last
        // pop and the reset below never waits for the idle time-out.
        bool woken =
            WaitWake(std::chrono::milliseconds(GetIdleTimeout()), [this] { return !IsEmpty(); });
        if (IsStopRequested()) break;
        while (ItemPtr item = PopHead()) {
            std::uint16_t type = item->GetType();
            PacketPtr packet = TakePacket(*item);
            item.reset();
            ProcessPacket(type, std::move(packet));
            if (IsStopRequested()) break;
        }
        if (!woken && !IsStopRequested()) OnIdle();
        ResetWake();
    }
}

}  // namespace kdp
