#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

#include "platform/clock/Clock.h"

namespace sys {

// A waitable event as the system's were: auto-reset (a wait that sees it consumes
// it) or manual-reset. Every wait goes through the injectable clock.
class Event {
  public:
    explicit Event(bool manualReset = false, bool signalled = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    bool Wait(platform::Clock::Duration timeout);

    // Waits until one of `events` (null entries are skipped) is signalled and answers
    // its index, the first one in the list when several are; -1 after `timeout`.
    static int WaitAny(std::initializer_list<Event*> events, platform::Clock::Duration timeout);

    // One lock for every event: waits on several events need one place to sleep, and
    // events change far too rarely for the sharing to cost anything.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
    };

  private:
    // An event keeps the lock it was made with: a module loaded beside the library
    // (the simulated world) has its own copy of this code, and an event of the library
    // it sets must wake the library's waits.
    Shared& shared_;
    const bool manualReset_;
    bool signalled_;
};

}  // namespace sys
