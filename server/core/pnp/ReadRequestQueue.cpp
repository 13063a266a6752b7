/*
 * Keeps reads in order under one mutex, so a reader can copy the front request, work on it
 * unlocked and pop it afterwards.
 */
#include "server/core/pnp/ReadRequestQueue.h"

namespace PnpDevice {

void CReadRequestQueue::Push(const ReadRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
}

std::optional<ReadRequest> CReadRequestQueue::Front() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) return std::nullopt;
    return requests_.front();
}

void CReadRequestQueue::PopFront() {
    std::lock_guard lock(mutex_);
    // A Drain since Front may have left nothing to pop.
    if (!requests_.empty()) requests_.pop_front();
}

std::size_t CReadRequestQueue::Count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void CReadRequestQueue::Drain() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace PnpDevice
