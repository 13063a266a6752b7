#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/IConnectionPoint.h"
#include "platform/com/IDispatch.h"

namespace platform::com {

class Variant;

// The sinks connected to one event interface of an object. A member of its object:
// its references are the object's, and its sink list is guarded by the object's
// lock. Cookies are slot numbers + 1; a freed slot is taken by the next Advise.
//
// Firing reads the number of slots once, then takes each sink with a reference
// under the lock and calls it outside the lock, so a sink may advise, unadvise or
// call back into the object while an event is being raised, and firing allocates
// nothing.
class ConnectionPoint final : public IConnectionPoint {
  public:
    ConnectionPoint(IUnknown& owner, std::mutex& lock, const Guid& eventIid)
        : owner_(owner), lock_(lock), eventIid_(eventIid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint() = default;

    const Guid& eventIid() const { return eventIid_; }

    HRESULT QueryInterface(const Guid& iid, void** out) override;
    std::uint32_t AddRef() override { return owner_.AddRef(); }
    std::uint32_t Release() override { return owner_.Release(); }
    HRESULT GetConnectionInterface(Guid* iid) override;
    // The sink is kept as its event interface, or failing that as IDispatch;
    // CONNECT_E_CANNOTCONNECT when it has neither.
    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
    // CONNECT_E_NOCONNECTION for a cookie that names no connection.
    HRESULT Unadvise(std::uint32_t cookie) override;

    std::size_t sinkCount() const;
    // Drops every sink (the owner's shutdown, a client's rundown).
    void clear();

    // Calls f(IDispatch*) for each connected sink, in slot order, outside the lock.
    template <class F>
    void forEachSink(F&& f) {
        std::size_t slots = 0;
        {
            std::lock_guard guard(lock_);
            slots = sinks_.size();
        }
        if (slots == 0) return;
        // A sink may drop the last reference to the object while it is called: the
        // object, and this member of it, live until the firing is over.
        ComPtr<IUnknown> keep(&owner_);
        for (std::size_t i = 0; i < slots; ++i) {
            ComPtr<IDispatch> sink;
            {
                std::lock_guard guard(lock_);
                if (i < sinks_.size()) sink = sinks_[i];
            }
            if (sink) f(sink.get());
        }
    }

    // Calls the event on every sink as a method; a failing sink does not stop the
    // others. The arguments are only read by the sinks.
    void fire(DispId dispId, std::span<Variant> args);

  private:
    IUnknown& owner_;
    std::mutex& lock_;
    const Guid eventIid_;
    std::vector<ComPtr<IDispatch>> sinks_;
};

}  // namespace platform::com
