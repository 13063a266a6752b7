#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

// One event delivery worker of CInvokeThreadColl: a thread that makes one sink call
// at a time, so a slow or hung client holds up this worker and nobody else.
//
// The thread owns what it uses: the pending call (sink reference and parameter
// copies) lives in state shared between the thread and this handle. A handle that
// is given up while its thread is inside a call therefore never frees the sink
// under it; the thread releases it when the call returns and then ends.
class CInvokeThread {
  public:
    using Clock = platform::Clock;
    using DispId = platform::com::DispId;

    // How long the thread waits for work before it looks at its stop flag again.
    static constexpr Clock::Duration kWakeInterval = std::chrono::milliseconds(5000);

    enum PostResult { kPosted = 0, kNotRunning = -1, kBusy = -2 };

    // Starts the thread and returns once it runs; null when no thread can be made.
    static std::unique_ptr<CInvokeThread> create();
    // Stops the thread and joins it: only call when it is not stuck in a call.
    ~CInvokeThread();
    CInvokeThread(const CInvokeThread&) = delete;
    CInvokeThread& operator=(const CInvokeThread&) = delete;

    // Hands one call to the thread. The parameters are copied, texts included; the
    // sink gets a reference for the time of the call.
    int Post(platform::com::ComPtr<platform::com::IDispatch> sink, DispId dispId,
             std::span<const platform::com::Variant> params);

    bool IsBusy() const;
    bool IsRunning() const;
    // Time since the call in progress was handed over, or, when idle, since the last
    // call ended (or the thread started).
    Clock::Duration Age(Clock::TimePoint now) const;

    // Asks the thread to end once any call in progress has returned.
    void RequestStop();
    // Waits, on the clock, at most `timeout` for the thread to end. True when it has.
    bool WaitEnded(Clock::Duration timeout);

  private:
    struct State;

    CInvokeThread();
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};
