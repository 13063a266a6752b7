/*
 * Runs a virtual body on a thread that can be stopped and started again. Start and Stop take turns
 * on a control mutex, while a second mutex and a condition variable tell Stop that the body has
 * ended. Stopping is cooperative: a flag is set, the body is woken, and the caller waits in join
 * until Run returns.
 */
#include "server/core/threads/VTThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "server/core/threads/VTLibrary.h"

namespace {

constexpr auto kDefaultBodyWait = std::chrono::milliseconds(5000);
constexpr int kNicePerStep = 5;

}  // namespace

CVTThread::CVTThread() {
    vtThreadCreated();
}

CVTThread::~CVTThread() {
    Stop();
    vtThreadDestroyed();
}

bool CVTThread::Start(std::uint32_t /*stackSize*/) {
    // The body asking to start itself is running by definition; answering before the
    // control lock keeps it from blocking on a Stop that is joining it.
    if (running_.load()) return false;
    std::lock_guard control(controlMutex_);
    if (running_.load()) return false;
    if (thread_.joinable()) thread_.join();  // the previous body ended by itself
    // Both flags are set before the thread exists: a leftover stop request would end the new body
    // at once, and setting running_ later could overwrite the false stored by a body that finishes
    // quickly.
    stopRequest_.store(false);
    running_.store(true);
    try {
        thread_ = std::thread(&CVTThread::Entry, this);
    } catch (const std::system_error&) {
        running_.store(false);
        return false;
    }
    return true;
}

void CVTThread::Entry() {
    bodyId_.store(std::this_thread::get_id());
    tid_.store(static_cast<int>(gettid()));
    ApplyPriority();
    Run();
    tid_.store(0);
    bodyId_.store(std::thread::id());
    // Changing the flag under the mutex keeps Stop from missing the notification between its check
    // and its wait.
    std::lock_guard guard(stateMutex_);
    running_.store(false);
    stateChanged_.notify_all();
}

bool CVTThread::Stop() {
    stopRequest_.store(true);
    Wake();
    // A thread cannot join itself, so the body only leaves the request and returns before touching
    // the control mutex.
    if (bodyId_.load() == std::this_thread::get_id()) return true;

    std::lock_guard control(controlMutex_);
    if (!thread_.joinable()) return true;
    {
        std::unique_lock state(stateMutex_);
        bool ended = platform::Clock::current().waitFor(state, stateChanged_, kStopGrace,
                                                        [this] { return !running_.load(); });
        if (!ended) {
            vtLog("CVTThread: the thread body did not end within " +
                  std::to_string(kStopGrace.count()) + " s of the stop request; still waiting");
        }
    }
    thread_.join();
    return true;
}

bool CVTThread::SetPriority(int priority) {
    priority_.store(priority);
    ApplyPriority();
    return true;
}

void CVTThread::ApplyPriority() {
    int tid = tid_.load();
    if (tid == 0) return;
    // Priority 2 gives nice -10 and -2 gives 10; 5 would give -25 and is clamped to -20.
    int nice = std::clamp(-priority_.load() * kNicePerStep, -20, 19);
    // Raising priority needs privileges; without them the thread keeps what it has.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

bool CVTThread::WaitWake(Duration timeout, const std::function<bool()>& alsoReady) {
    return wake_.Wait(timeout, [&] { return stopRequest_.load() || (alsoReady && alsoReady()); });
}

void CVTThread::Run() {
    while (!IsStopRequested()) {
        WaitWake(kDefaultBodyWait);
        ResetWake();
    }
}
