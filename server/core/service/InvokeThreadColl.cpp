#include "server/core/service/InvokeThreadColl.h"

#include <utility>

using platform::com::ComPtr;
using platform::com::IDispatch;
using platform::com::Variant;

namespace {

// Workers whose sink call did not return by the end of the server. Their threads
// end with the process; the list is never destroyed, so nothing waits on them.
std::vector<std::unique_ptr<CInvokeThread>>& stuckAtExit() {
    static auto* stuck = new std::vector<std::unique_ptr<CInvokeThread>>();
    return *stuck;
}

std::mutex& stuckAtExitMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void CInvokeThreadColl::JoinStuckWorkers() {
    std::vector<std::unique_ptr<CInvokeThread>> workers;
    {
        std::lock_guard guard(stuckAtExitMutex());
        workers.swap(stuckAtExit());
    }
    std::vector<std::unique_ptr<CInvokeThread>> stillStuck;
    for (auto& worker : workers) {
        if (!worker->WaitEnded(kStopGrace)) stillStuck.push_back(std::move(worker));
    }
    workers.clear();
    std::lock_guard guard(stuckAtExitMutex());
    for (auto& worker : stillStuck) stuckAtExit().push_back(std::move(worker));
}

CInvokeThreadColl::~CInvokeThreadColl() {
    Destroy();
}

int CInvokeThreadColl::Invoke(ComPtr<IDispatch> sink, platform::com::DispId dispId,
                              std::span<const Variant> params) {
    if (!sink) return 0;
    {
        std::lock_guard guard(mutex_);
        if (destroyed_) return 1;
        reapRetiredLocked();
        for (Worker& worker : slots_) {
            if (!worker || worker->IsBusy()) continue;
            // Workers report running before they take a slot, so one that does not
            // run any more has ended on its own: free its slot.
            if (!worker->IsRunning()) {
                retireLocked(worker);
                continue;
            }
            if (worker->Post(sink, dispId, params) == CInvokeThread::kPosted) return 0;
        }
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (slots_[i]) continue;
            Worker worker = CInvokeThread::create();
            if (!worker) break;
            const int posted = worker->Post(sink, dispId, params);
            slots_[i] = std::move(worker);
            if (posted == CInvokeThread::kPosted) return 0;
            break;
        }
    }
    // No worker free: the raising thread delivers the event itself.
    try {
        std::vector<Variant> args(params.begin(), params.end());
        sink->Invoke(dispId, platform::com::InvokeKind::Method, args, nullptr);
    } catch (...) {
    }
    return 0;
}

void CInvokeThreadColl::Age() {
    std::lock_guard guard(mutex_);
    if (destroyed_) return;
    const Clock::TimePoint now = Clock::current().now();
    for (Worker& worker : slots_) {
        if (!worker) continue;
        const Clock::Duration limit = worker->IsBusy() ? kBusyAgeLimit : kIdleAgeLimit;
        if (worker->Age(now) > limit) retireLocked(worker);
    }
    reapRetiredLocked();
}

void CInvokeThreadColl::retireLocked(Worker& slot) {
    slot->RequestStop();
    retired_.push_back(std::move(slot));
}

void CInvokeThreadColl::reapRetiredLocked() {
    // A retired worker still inside its call stays here; joining it would wait for
    // the client.
    std::erase_if(retired_, [](const Worker& worker) { return worker->WaitEnded({}); });
}

void CInvokeThreadColl::Destroy() {
    std::vector<Worker> workers;
    {
        std::lock_guard guard(mutex_);
        destroyed_ = true;
        for (Worker& worker : slots_) {
            if (worker) workers.push_back(std::move(worker));
        }
        for (Worker& worker : retired_) workers.push_back(std::move(worker));
        retired_.clear();
    }
    for (Worker& worker : workers) worker->RequestStop();
    for (Worker& worker : workers) {
        if (worker->WaitEnded(kStopGrace)) {
            worker.reset();
            continue;
        }
        std::lock_guard guard(stuckAtExitMutex());
        stuckAtExit().push_back(std::move(worker));
    }
}

std::size_t CInvokeThreadColl::WorkerCount() const {
    std::lock_guard guard(mutex_);
    std::size_t count = 0;
    for (const Worker& worker : slots_) count += worker ? 1 : 0;
    return count;
}
