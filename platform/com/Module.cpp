#include "platform/com/Module.h"

#include <cassert>
#include <utility>

namespace platform::com {

namespace {
// Set while this thread runs the zero hook: replacing the hook from inside it must not
// wait for itself.
thread_local bool tlsInZeroHook = false;
}  // namespace

Module& Module::instance() {
    static Module module;
    return module;
}

std::int32_t Module::lock() {
    return count_.fetch_add(1, std::memory_order_acq_rel) + 1;
}

std::int32_t Module::unlock() {
    const std::int32_t count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    assert(count >= 0 && "module unlocked more often than locked");
    if (count == 0) {
        std::function<void()> hook;
        {
            std::lock_guard guard(hookMutex_);
            hook = zeroHook_;
            if (hook) ++hookCalls_;
        }
        // Called outside the lock, so the hook may set another hook or lock again.
        if (hook) {
            tlsInZeroHook = true;
            hook();
            tlsInZeroHook = false;
            std::lock_guard guard(hookMutex_);
            if (--hookCalls_ == 0) hookIdle_.notify_all();
        }
    }
    return count;
}

void Module::setZeroHook(std::function<void()> hook) {
    std::function<void()> old;
    std::unique_lock guard(hookMutex_);
    old = std::exchange(zeroHook_, std::move(hook));
    if (!tlsInZeroHook) hookIdle_.wait(guard, [this] { return hookCalls_ == 0; });
    guard.unlock();
}

}  // namespace platform::com
