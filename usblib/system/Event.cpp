/*
 * Implements auto-reset and manual-reset events on one mutex and condition variable, shared by the
 * events this copy of the code makes. Set() raises a flag and wakes the waiters; WaitAny(), which
 * also serves Wait(), checks its own events in list order.
 */
#include "usblib/system/Event.h"

#include <condition_variable>
#include <mutex>

namespace sys {
namespace {

Event::Shared& sharedOfThisCopy() {
    static Event::Shared shared;
    return shared;
}

}  // namespace

Event::Event(bool manualReset, bool signalled)
    : shared_(sharedOfThisCopy()), manualReset_(manualReset), signalled_(signalled) {}

void Event::Set() {
    {
        std::lock_guard guard(shared_.mutex);
        signalled_ = true;
    }
    // Waiters on different events sleep on the same condition, so waking just one could pick a
    // thread that is waiting for something else.
    shared_.changed.notify_all();
}

void Event::Reset() {
    std::lock_guard guard(shared_.mutex);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard guard(shared_.mutex);
    return signalled_;
}

bool Event::Wait(platform::Clock::Duration timeout) {
    return WaitAny({this}, timeout) == 0;
}

int Event::WaitAny(std::initializer_list<Event*> events, platform::Clock::Duration timeout) {
    // Events waited on together were made by one copy of this code, so they share one
    // lock: theirs, wherever the waiting code comes from.
    Shared* owner = &sharedOfThisCopy();
    for (Event* event : events) {
        if (event) {
            owner = &event->shared_;
            break;
        }
    }
    Shared& shared = *owner;
    std::unique_lock lock(shared.mutex);
    int found = -1;
    auto ready = [&] {
        int index = 0;
        for (Event* event : events) {
            if (event && event->signalled_) {
                found = index;
                // Consumed under the lock that saw it, so one waiter gets the signal. With two
                // events set, index 0 is answered and the second stays signalled.
                if (!event->manualReset_) event->signalled_ = false;
                return true;
            }
            ++index;
        }
        return false;
    };
    platform::Clock::current().waitFor(lock, shared.changed, timeout, ready);
    return found;
}

}  // namespace sys
