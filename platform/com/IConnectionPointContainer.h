#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/IConnectionPoint.h"

namespace platform::com {

// An object that raises events: finds its connection point for an event interface.
class IConnectionPointContainer : public IUnknown {
  public:
    static constexpr Guid kIid = makeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");

    // CONNECT_E_NOCONNECTION when the object has no such event interface.
    virtual HRESULT FindConnectionPoint(const Guid& iid, ComPtr<IConnectionPoint>* out) = 0;

  protected:
    ~IConnectionPointContainer() = default;
};

}  // namespace platform::com
