#pragma once

#include "platform/com/IUnknown.h"

namespace platform::com {

// Tells a caller whether failures of an interface come with error information.
class ISupportErrorInfo : public IUnknown {
  public:
    static constexpr Guid kIid = makeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

    // S_OK for an interface whose failures carry error information, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(const Guid& iid) = 0;

  protected:
    ~ISupportErrorInfo() = default;
};

// Answers S_OK for the one interface I.
template <class I>
class SupportErrorInfoImpl : public ISupportErrorInfo {
  public:
    HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override {
        return iid == I::kIid ? S_OK : S_FALSE;
    }

  protected:
    ~SupportErrorInfoImpl() = default;
};

}  // namespace platform::com
