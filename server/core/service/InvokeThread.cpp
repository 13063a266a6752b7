/*
 * Makes sink calls one at a time on a dedicated thread that is fed through a single-entry mailbox.
 * Post fills the mailbox under the mutex, run takes the call out, makes it with the mutex
 * released, and then accepts the next one. Stop requests use the same mutex and condition
 * variable, and the thread reports its end only after it has let go of its last sink.
 */
#include "server/core/service/InvokeThread.h"

#include <exception>
#include <system_error>
#include <utility>

using platform::com::ComPtr;
using platform::com::IDispatch;
using platform::com::Variant;

struct CInvokeThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool ended = false;
    // Set from Post until the sink call has returned, whereas woken is cleared as soon as the
    // thread picks the call up.
    bool busy = false;
    bool woken = false;
    bool stop = false;
    Clock::TimePoint since{};

    ComPtr<IDispatch> sink;
    DispId dispId = 0;
    std::vector<Variant> params;
};

CInvokeThread::CInvokeThread() : state_(std::make_shared<State>()) {}

std::unique_ptr<CInvokeThread> CInvokeThread::create() {
    std::unique_ptr<CInvokeThread> worker(new CInvokeThread());
    worker->state_->since = Clock::current().now();
    try {
        worker->thread_ = std::thread(&CInvokeThread::run, worker->state_);
    } catch (const std::system_error&) {
        return nullptr;
    }
    State& state = *worker->state_;
    std::unique_lock lock(state.mutex);
    // Without this wait, a Post made right after create could be refused with kNotRunning.
    state.changed.wait(lock, [&] { return state.running || state.ended; });
    return worker;
}

CInvokeThread::~CInvokeThread() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

void CInvokeThread::run(const std::shared_ptr<State>& shared) {
    State& state = *shared;
    Clock& clock = Clock::current();
    std::unique_lock lock(state.mutex);
    state.running = true;
    state.changed.notify_all();
    while (!state.stop) {
        clock.waitFor(lock, state.changed, kWakeInterval,
                      [&] { return state.woken || state.stop; });
        if (state.stop) break;
        // The wait timed out with nothing posted, so wait again.
        if (!state.woken) continue;
        state.woken = false;

        // The call moves into locals so that the sink runs without the mutex. Post can then answer
        // kBusy, and RequestStop can return, while a client is slow.
        ComPtr<IDispatch> sink = std::move(state.sink);
        const DispId dispId = state.dispId;
        std::vector<Variant> params = std::move(state.params);
        lock.unlock();
        // A client that has gone or misbehaves fails this one call; its reference
        // is dropped below and this worker never calls it again.
        try {
            sink->Invoke(dispId, platform::com::InvokeKind::Method, params, nullptr);
        } catch (...) {
        }
        sink.reset();
        params.clear();
        lock.lock();
        // Cleared only after the sink is released, so a worker that looks free holds no client
        // reference.
        state.busy = false;
        state.since = clock.now();
    }
    // A call posted but not started is dropped; its sink is released outside the lock.
    ComPtr<IDispatch> dropped = std::move(state.sink);
    std::vector<Variant> droppedParams = std::move(state.params);
    state.busy = false;
    lock.unlock();
    dropped.reset();
    droppedParams.clear();
    lock.lock();
    state.running = false;
    // Set last, so once WaitEnded returns true a join no longer waits for a client.
    state.ended = true;
    state.changed.notify_all();
}

int CInvokeThread::Post(ComPtr<IDispatch> sink, DispId dispId, std::span<const Variant> params) {
    // Copying before the lock is taken keeps the mutex hold short; a refused call just discards
    // the copies.
    std::vector<Variant> copies(params.begin(), params.end());
    std::lock_guard guard(state_->mutex);
    if (!state_->running || state_->stop) return kNotRunning;
    if (state_->busy) return kBusy;
    // Busy is set here rather than by the thread, so a second Post is refused even before the
    // thread has woken.
    state_->busy = true;
    state_->since = Clock::current().now();
    state_->sink = std::move(sink);
    state_->dispId = dispId;
    state_->params = std::move(copies);
    state_->woken = true;
    state_->changed.notify_all();
    return kPosted;
}

bool CInvokeThread::IsBusy() const {
    std::lock_guard guard(state_->mutex);
    return state_->busy;
}

bool CInvokeThread::IsRunning() const {
    std::lock_guard guard(state_->mutex);
    return state_->running && !state_->stop;
}

CInvokeThread::Clock::Duration CInvokeThread::Age(Clock::TimePoint now) const {
    std::lock_guard guard(state_->mutex);
    return now - state_->since;
}

void CInvokeThread::RequestStop() {
    std::lock_guard guard(state_->mutex);
    state_->stop = true;
    state_->changed.notify_all();
}

bool CInvokeThread::WaitEnded(Clock::Duration timeout) {
    std::unique_lock lock(state_->mutex);
    return Clock::current().waitFor(lock, state_->changed, timeout, [&] { return state_->ended; });
}
