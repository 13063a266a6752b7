#include "platform/com/Module.h"

#include <cassert>
#include <utility>

namespace platform::com {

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
        }
        // Called outside the lock, so the hook may set another hook or lock again.
        if (hook) hook();
    }
    return count;
}

void Module::setZeroHook(std::function<void()> hook) {
    std::function<void()> old;
    {
        std::lock_guard guard(hookMutex_);
        old = std::exchange(zeroHook_, std::move(hook));
    }
}

}  // namespace platform::com
