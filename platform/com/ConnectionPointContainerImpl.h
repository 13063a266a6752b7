/*
 * Looks up an event interface among the points the derived class lists, reached by static cast, so
 * Derived must be the class that inherits this template.
 */
#pragma once

#include "platform/com/ConnectionPoint.h"
#include "platform/com/IConnectionPointContainer.h"

namespace platform::com {

// IConnectionPointContainer over the connection points an object lists in
//     auto connectionPoints() { return std::array{&events_}; }
template <class Derived>
class ConnectionPointContainerImpl : public IConnectionPointContainer {
  public:
    HRESULT FindConnectionPoint(const Guid& iid, ComPtr<IConnectionPoint>* out) override {
        if (!out) return E_POINTER;
        out->reset();
        for (ConnectionPoint* point : static_cast<Derived*>(this)->connectionPoints()) {
            // The reference taken here is counted on the owning object, so holding a connection
            // point keeps the whole object alive.
            if (point->eventIid() == iid) {
                *out = ComPtr<IConnectionPoint>(point);
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }

  protected:
    ~ConnectionPointContainerImpl() = default;
};

}  // namespace platform::com
