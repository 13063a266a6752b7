/*
 * Stands in for unit discovery: listings from a test go into the base locator's connections, while
 * hunts are only recorded until the test answers them through the base. Holding the list takes a
 * second thread, which shares holdWanted_ and held_ with the caller under mutex_ and signals
 * through changed_. The destructor ends that thread before it stops the base.
 */
#include "program/testing/ScriptedLocator.h"

#include "server/core/kdp/KDPBinPacket.h"

namespace testing_support {

ScriptedLocator::ScriptedLocator() {
    Start();
}

ScriptedLocator::~ScriptedLocator() {
    ReleaseList();
    Stop();
}

void ScriptedLocator::List(const Listing& listing) {
    const auto deviceType =
        kdp::CKDPBinPacket::ObjectTypeToDeviceType(static_cast<int>(listing.typeId));
    RemoveConnectionByAddress(listing.connectionString);
    AddConnection(listing.connectionString, listing.connectionType, 0, deviceType, listing.name, "",
                  listing.name, 0);
    if (listing.inUse) MarkInUse(listing.connectionString);
}

bool ScriptedLocator::Unlist(const std::string& connectionString) {
    return RemoveConnectionByAddress(connectionString);
}

std::vector<std::string> ScriptedLocator::Hunts() const {
    std::lock_guard lock(mutex_);
    return hunts_;
}

void ScriptedLocator::AnswerHunt(const std::string& address, int unitType) {
    FoundNetworkUnit(address, unitType);
}

bool ScriptedLocator::HuntNetworkAddress(const std::string& address, bool) {
    std::lock_guard lock(mutex_);
    hunts_.push_back(address);
    return true;
}

void ScriptedLocator::HoldList() {
    std::unique_lock lock(mutex_);
    if (holder_.joinable()) return;
    holdWanted_ = true;
    // Lock and Unlock both run on this thread, so the list's holder is not the caller. held_ is
    // set even when Lock fails, or the caller's wait below would not end.
    holder_ = std::thread([this] {
        const bool locked = Lock();
        std::unique_lock inner(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(inner, [this] { return !holdWanted_; });
        inner.unlock();
        if (locked) Unlock();
    });
    changed_.wait(lock, [this] { return held_; });
}

void ScriptedLocator::ReleaseList() {
    {
        std::lock_guard lock(mutex_);
        if (!holder_.joinable()) return;
        holdWanted_ = false;
    }
    changed_.notify_all();
    // Joined with mutex_ free, because the holder must retake it to leave its wait.
    holder_.join();
    std::lock_guard lock(mutex_);
    held_ = false;
}

}  // namespace testing_support
