/*
 * Keeps one process-wide event pool behind a mutex and passes each event to whichever pool is
 * installed at that moment.
 */
#include "server/core/service/FireEvent.h"

#include <mutex>
#include <utility>

#include "server/core/service/InvokeThreadColl.h"

namespace {

std::mutex& poolMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CInvokeThreadColl>& poolSlot() {
    static std::shared_ptr<CInvokeThreadColl> pool;
    return pool;
}

}  // namespace

std::shared_ptr<CInvokeThreadColl> installEventPool(std::shared_ptr<CInvokeThreadColl> pool) {
    std::lock_guard guard(poolMutex());
    // After the swap the parameter holds the previous pool, which goes back to the caller.
    poolSlot().swap(pool);
    return pool;
}

int FireEvent(platform::com::IDispatch* sink, platform::com::DispId dispId,
              std::span<const platform::com::Variant> params, std::string_view /*eventName*/) {
    // This copy keeps the pool alive through Invoke even if another thread replaces it meanwhile.
    std::shared_ptr<CInvokeThreadColl> pool;
    {
        std::lock_guard guard(poolMutex());
        pool = poolSlot();
    }
    if (!pool) return 1;
    return pool->Invoke(platform::com::ComPtr<platform::com::IDispatch>(sink), dispId, params);
}
