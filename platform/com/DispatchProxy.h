#pragma once

#include <span>
#include <type_traits>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

namespace platform::com {

// Base of the generated typed proxies: members called late-bound through Invoke on
// any IDispatch (an object in this process or a stand-in for one in another).
class DispatchProxy {
  public:
    DispatchProxy() = default;
    explicit DispatchProxy(ComPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

    IDispatch* dispatch() const { return dispatch_.get(); }
    const ComPtr<IDispatch>& dispatchPtr() const { return dispatch_; }
    explicit operator bool() const { return static_cast<bool>(dispatch_); }

  protected:
    HRESULT invoke(DispId dispId, InvokeKind kind, std::span<Variant> args, Variant* result) const {
        if (!dispatch_) return E_POINTER;
        return dispatch_->Invoke(dispId, kind, args, result);
    }

  private:
    ComPtr<IDispatch> dispatch_;
};

// An argument as a proxy passes it: another proxy goes as its dispatch pointer,
// a record through its generated conversion.
template <class T>
Variant proxyArg(const T& value) {
    if constexpr (std::is_base_of_v<DispatchProxy, T>) {
        return Variant(value.dispatchPtr());
    } else if constexpr (requires { toVariant(value); }) {
        return toVariant(value);
    } else {
        return Variant(value);
    }
}

// A result or out value as a proxy hands it back. A member that answered without a
// value (S_FALSE and nothing set) leaves the caller's variable as it was.
template <class T>
HRESULT readProxyValue(const Variant& value, T& out) {
    if (value.isEmpty()) return S_OK;
    if constexpr (std::is_base_of_v<DispatchProxy, T>) {
        ComPtr<IDispatch> dispatch;
        const HRESULT hr = fromVariant(value, dispatch);
        if (succeeded(hr)) out = T(std::move(dispatch));
        return hr;
    } else {
        return fromVariant(value, out);
    }
}

}  // namespace platform::com
