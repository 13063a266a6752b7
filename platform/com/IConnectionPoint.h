#pragma once

#include <cstdint>

#include "platform/com/IUnknown.h"

namespace platform::com {

// One outgoing (event) interface of an object, to which clients connect sinks.
class IConnectionPoint : public IUnknown {
  public:
    static constexpr Guid kIid = makeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT GetConnectionInterface(Guid* iid) = 0;
    // Connects a sink; *cookie names the connection for Unadvise.
    virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

  protected:
    ~IConnectionPoint() = default;
};

}  // namespace platform::com
