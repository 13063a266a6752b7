/*
 * Keeps the connected sinks in a vector of slots, each access to it made under the owner's lock.
 * Advise resolves a sink to a dispatch pointer and hands out a cookie, which Unadvise turns back
 * into a slot. fire passes one event to whatever slots are occupied.
 */
#include "platform/com/ConnectionPoint.h"

#include <utility>

#include "platform/com/Variant.h"

namespace platform::com {

HRESULT ConnectionPoint::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IUnknown::kIid || iid == IConnectionPoint::kIid) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(Guid* iid) {
    if (!iid) return E_POINTER;
    *iid = eventIid_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    ComPtr<IDispatch> dispatch;
    // The event interface is tried first, and its pointer is stored as an IDispatch, so that
    // interface must derive from IDispatch.
    if (failed(sink->QueryInterface(eventIid_, dispatch.put())) &&
        failed(sink->QueryInterface(IDispatch::kIid, dispatch.put()))) {
        return CONNECT_E_CANNOTCONNECT;
    }
    std::lock_guard guard(lock_);
    // The lowest free slot is reused: with slots 0 and 2 taken, the new sink gets slot 1 and
    // cookie 2.
    std::size_t slot = 0;
    while (slot < sinks_.size() && sinks_[slot]) ++slot;
    if (slot == sinks_.size()) {
        try {
            sinks_.emplace_back();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    sinks_[slot] = std::move(dispatch);
    *cookie = static_cast<std::uint32_t>(slot + 1);
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
    ComPtr<IDispatch> released;
    {
        std::lock_guard guard(lock_);
        // Cookie 0 is what a failed Advise leaves, so it never names a slot.
        if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) {
            return CONNECT_E_NOCONNECTION;
        }
        released = std::move(sinks_[cookie - 1]);
        // Trailing free slots are trimmed so the list does not keep growing.
        while (!sinks_.empty() && !sinks_.back()) sinks_.pop_back();
    }
    // The sink's last reference may go here, outside the object's lock.
    return S_OK;
}

std::size_t ConnectionPoint::sinkCount() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& sink : sinks_) count += sink ? 1 : 0;
    return count;
}

void ConnectionPoint::clear() {
    std::vector<ComPtr<IDispatch>> released;
    {
        std::lock_guard guard(lock_);
        // The swap empties the list under the lock; the sinks are released with the local vector,
        // after the guard is gone.
        released.swap(sinks_);
    }
}

void ConnectionPoint::fire(DispId dispId, std::span<Variant> args) {
    forEachSink([&](IDispatch* sink) { sink->Invoke(dispId, InvokeKind::Method, args, nullptr); });
}

}  // namespace platform::com
