#pragma once

#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace platform::com {

// Reference counting and interface discovery shared by every automation object.
// Interfaces are abstract classes without data; an object is destroyed only by its
// own Release, never through an interface pointer, hence the protected destructor.
class IUnknown {
  public:
    static constexpr Guid kIid = makeGuid("{00000000-0000-0000-C000-000000000046}");

    // Answers exactly the interfaces the object declares; on success *out holds the
    // interface with a reference added, on failure it is set to null.
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

  protected:
    ~IUnknown() = default;
};

}  // namespace platform::com
