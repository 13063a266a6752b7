#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/clock/Clock.h"

// Ends the server once its clients have gone: each time the module's lock count
// falls to zero an 8-second wait starts again, and only a wait that passes quietly
// with nothing held ends the server. A server that no client ever used keeps
// running, since the monitor waits without limit until the first fall to zero.
class IdleMonitor {
  public:
    static constexpr platform::Clock::Duration kIdleTime = std::chrono::milliseconds(8000);

    // `lockCount` reads the module's lock count; `onIdle` is called once, on the
    // monitor's thread, when the server is to end.
    IdleMonitor(std::function<std::int32_t()> lockCount, std::function<void()> onIdle);
    ~IdleMonitor();
    IdleMonitor(const IdleMonitor&) = delete;
    IdleMonitor& operator=(const IdleMonitor&) = delete;

    void Start();
    // Ends the monitor thread without calling onIdle and joins it.
    void Stop();

    // The lock count fell to zero (or below). Any thread.
    void Signal();

    // For tests: waits (real time, bounded) until the monitor has begun its n-th
    // quiet wait since it started, so a test can move the clock past it.
    bool AwaitQuietWaits(std::uint64_t count) const;
    // For tests: the same for its n-th wait without limit.
    bool AwaitLongWaits(std::uint64_t count) const;
    // For tests: waits (real time, bounded) until the monitor has ended by itself.
    bool AwaitEnded() const;

  private:
    void run();

    std::function<std::int32_t()> lockCount_;
    std::function<void()> onIdle_;
    mutable std::mutex mutex_;
    std::condition_variable event_;
    mutable std::condition_variable progress_;
    bool signalled_ = false;  // the auto-reset shutdown event
    bool activity_ = false;
    bool stop_ = false;
    bool ended_ = false;
    std::uint64_t quietWaits_ = 0;
    std::uint64_t longWaits_ = 0;
    std::thread thread_;
};
