#pragma once

#include <span>

#include "platform/com/ErrorInfo.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

namespace platform::com {

// A dual interface I implemented by a server class: Invoke goes through the
// generated dispatch table of I (the dispatchInvoke overload for I, found next to
// I), which answers the members of I and of all its bases at their DISPIDs. Error
// information left by an earlier call on this thread is cleared first, so what the
// caller finds after a failure belongs to this call.
template <class I>
class DispatchImpl : public I {
  public:
    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                   Variant* result) override {
        clearErrorInfo();
        return dispatchInvoke(static_cast<I*>(this), dispId, kind, args, result);
    }

  protected:
    ~DispatchImpl() = default;
};

}  // namespace platform::com
