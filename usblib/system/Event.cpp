#include "usblib/system/Event.h"

#include <condition_variable>
#include <mutex>

namespace sys {
namespace {

// One lock for every event: waits on several events need one place to sleep, and
// events change far too rarely for the sharing to cost anything.
std::mutex& eventMutex() {
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& eventChanged() {
    static std::condition_variable changed;
    return changed;
}

}  // namespace

Event::Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

void Event::Set() {
    {
        std::lock_guard guard(eventMutex());
        signalled_ = true;
    }
    eventChanged().notify_all();
}

void Event::Reset() {
    std::lock_guard guard(eventMutex());
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard guard(eventMutex());
    return signalled_;
}

bool Event::Wait(platform::Clock::Duration timeout) {
    return WaitAny({this}, timeout) == 0;
}

int Event::WaitAny(std::initializer_list<Event*> events, platform::Clock::Duration timeout) {
    std::unique_lock lock(eventMutex());
    int found = -1;
    auto ready = [&] {
        int index = 0;
        for (Event* event : events) {
            if (event && event->signalled_) {
                found = index;
                if (!event->manualReset_) event->signalled_ = false;
                return true;
            }
            ++index;
        }
        return false;
    };
    platform::Clock::current().waitFor(lock, eventChanged(), timeout, ready);
    return found;
}

}  // namespace sys
