/*
 * Keeps a flag under a mutex and signals its changes through a condition variable. Set and Notify
 * both wake all waiters, and each waiter then decides by its own condition.
 */
#include "server/core/threads/VTEvent.h"

void CVTEvent::Set() {
    {
        std::lock_guard guard(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void CVTEvent::Reset() {
    std::lock_guard guard(mutex_);
    set_ = false;
}

bool CVTEvent::IsSet() const {
    std::lock_guard guard(mutex_);
    return set_;
}

void CVTEvent::Notify() {
    // Taking the lock orders the caller's change before a waiter's next check.
    { std::lock_guard guard(mutex_); }
    changed_.notify_all();
}

bool CVTEvent::Wait(Duration timeout, const std::function<bool()>& alsoReady) {
    std::unique_lock lock(mutex_);
    // An empty alsoReady is tested first, because calling an empty std::function throws.
    return platform::Clock::current().waitFor(lock, changed_, timeout,
                                              [&] { return set_ || (alsoReady && alsoReady()); });
}
