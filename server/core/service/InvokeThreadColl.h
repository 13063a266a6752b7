#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"
#include "server/core/service/InvokeThread.h"

// The server's event delivery pool: up to 15 worker threads, made on demand, that
// call client sinks so that a unit's reader thread or a client's call thread is
// never held up by a slow client. When every worker is busy, the raising thread
// calls the sink itself: delivery never waits for a worker.
class CInvokeThreadColl {
  public:
    using Clock = platform::Clock;

    static constexpr std::size_t kSlots = 15;
    // Ageing retires idle workers past this age, and busy ones (a client that never
    // returns) past the longer one.
    static constexpr Clock::Duration kIdleAgeLimit = std::chrono::seconds(30);
    static constexpr Clock::Duration kBusyAgeLimit = std::chrono::seconds(1800);
    // How long Destroy gives each worker to finish its call.
    static constexpr Clock::Duration kStopGrace = std::chrono::milliseconds(2000);

    CInvokeThreadColl() = default;
    ~CInvokeThreadColl();
    CInvokeThreadColl(const CInvokeThreadColl&) = delete;
    CInvokeThreadColl& operator=(const CInvokeThreadColl&) = delete;

    // Hands one call (a method call without result) to a free worker, or makes it
    // on this thread when none is free. 0 when handed over or called; 1 when
    // dropped because the pool is destroyed.
    int Invoke(platform::com::ComPtr<platform::com::IDispatch> sink, platform::com::DispId dispId,
               std::span<const platform::com::Variant> params);

    // Retires workers past their age limit. Only the slot is freed at once: a worker
    // still inside a call keeps its thread and its sink until the call returns.
    void Age();

    // Stops every worker and drops later calls.
    void Destroy();
    // Joins the workers a Destroy left inside a call, giving each the stop grace once
    // more; the server calls it after closing its client connections, which ends
    // those calls. Workers still inside a call stay until the process ends.
    static void JoinStuckWorkers();

    // Workers in slots (retired ones not counted).
    std::size_t WorkerCount() const;

  private:
    using Worker = std::unique_ptr<CInvokeThread>;

    // Under the lock: joins retired workers whose thread has ended.
    void reapRetiredLocked();
    void retireLocked(Worker& slot);

    mutable std::mutex mutex_;
    std::array<Worker, kSlots> slots_;
    std::vector<Worker> retired_;
    bool destroyed_ = false;
};
