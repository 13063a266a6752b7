#include "server/model/TreeLock.h"

#include <utility>
#include <vector>

namespace {

thread_local int heldLocks = 0;
thread_local std::vector<std::function<void()>> heldEvents;

}  // namespace

void CTreeLock::Deliver(std::function<void()> event) {
    if (heldLocks > 0) {
        heldEvents.push_back(std::move(event));
        return;
    }
    event();
}

bool CTreeLock::HeldByThisThread() {
    return heldLocks > 0;
}

void CTreeLock::Entered() {
    ++heldLocks;
}

void CTreeLock::Left() {
    if (--heldLocks > 0) return;
    // Events delivered now may take a tree lock again and raise further events; those
    // are delivered when that lock is let go, inside the event that raised them and so
    // before the rest of this batch, as a sink's own calls are.
    while (!heldEvents.empty()) {
        std::vector<std::function<void()>> events;
        events.swap(heldEvents);
        for (auto& event : events) event();
    }
}
