#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::com {

// The server module's lock count: every live object and every client lock holds
// one. The idle monitor hangs on the zero hook, which fires each time the count
// falls to zero, on the thread whose unlock brought it there.
class Module {
  public:
    static Module& instance();

    std::int32_t lock();
    std::int32_t unlock();
    std::int32_t lockCount() const { return count_.load(std::memory_order_acquire); }

    // Replaces the hook; an empty function removes it. Returns once no other thread is
    // still inside the old hook, so its owner may go away after removing it.
    void setZeroHook(std::function<void()> hook);

  private:
    Module() = default;

    std::atomic<std::int32_t> count_{0};
    mutable std::mutex hookMutex_;
    std::condition_variable hookIdle_;
    std::function<void()> zeroHook_;
    int hookCalls_ = 0;
};

}  // namespace platform::com
