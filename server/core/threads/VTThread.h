#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "server/core/threads/VTEvent.h"

// A thread object with a stop request and a wake event. Run is the body; a body
// looks at IsStopRequested after every wait. A stopped object may be started again.
//
// Stop never kills a thread: it requests the stop, wakes the body and joins it.
// A class whose Run uses its own members must call Stop in its own destructor, since
// by the time ~CVTThread runs the derived part is gone.
class CVTThread {
  public:
    using Duration = CVTEvent::Duration;
    // How long Stop waits for a body before it reports it as hung (it goes on waiting).
    static constexpr std::chrono::seconds kStopGrace{3};

    CVTThread();
    virtual ~CVTThread();
    CVTThread(const CVTThread&) = delete;
    CVTThread& operator=(const CVTThread&) = delete;

    // Starts the body on a new thread with the default stack size (the argument is
    // kept for callers and ignored). False when running already or no thread could be
    // created. Safe from any thread, including the body itself (which gets false).
    bool Start(std::uint32_t stackSize = 4096);
    // Always true. Called from the body itself it only requests the stop.
    bool Stop();

    void Wake() { wake_.Set(); }
    void ResetWake() { wake_.Reset(); }

    // Windows-style priorities (-2 lowest .. 2 highest). Lower priorities become a
    // higher nice value; raising needs privileges Linux does not give us, so it is
    // tried and failures are ignored. Kept and applied when the thread starts.
    bool SetPriority(int priority);
    int GetPriority() const { return priority_.load(); }

    // No safe POSIX equivalent exists for suspending another thread: both do
    // nothing and return 0.
    std::uint32_t Suspend() { return 0; }
    std::uint32_t Resume() { return 0; }

    bool IsRunning() const { return running_.load(); }
    bool IsStopRequested() const { return stopRequest_.load(); }

  protected:
    // Default body: wakes at least every 5 s until a stop is requested.
    virtual void Run();

    // Waits for the wake event (or `alsoReady`, see CVTEvent::Wait) at most `timeout`;
    // a stop request wakes it too. False on time-out.
    bool WaitWake(Duration timeout, const std::function<bool()>& alsoReady = nullptr);
    // Makes a waiting body re-check its `alsoReady` without setting the wake event.
    void NotifyWaiter() { wake_.Notify(); }

  private:
    void Entry();
    void ApplyPriority();

    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> running_{false};
    CVTEvent wake_;
    std::atomic<int> priority_{0};
    std::atomic<int> tid_{0};
    std::atomic<std::thread::id> bodyId_{};

    std::mutex controlMutex_;  // serialises Start and Stop
    std::thread thread_;
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
};
