#pragma once

#include "platform/com/IUnknown.h"

namespace platform::com {

// Makes objects of one class.
class IClassFactory : public IUnknown {
  public:
    static constexpr Guid kIid = makeGuid("{00000001-0000-0000-C000-000000000046}");

    // outer must be null (no aggregation); *out receives interface iid of the object.
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
    // Keeps the module locked between creations.
    virtual HRESULT LockServer(bool lock) = 0;

  protected:
    ~IClassFactory() = default;
};

}  // namespace platform::com
