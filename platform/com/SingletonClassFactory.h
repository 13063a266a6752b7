#pragma once

#include <mutex>

#include "platform/com/ClassFactory.h"

namespace platform::com {

// Gives every caller the one object of class T, made at the first request. The
// factory's hold on it does not lock the module (it is a cached object), so the
// server can still end when no client holds it.
template <class T>
class SingletonClassFactory : public ClassFactoryBase<SingletonClassFactory<T>> {
  public:
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<CachedObject<T>> object;
        {
            std::lock_guard guard(this->objectLock());
            if (!instance_) {
                const HRESULT hr = CachedObject<T>::create(&instance_);
                if (failed(hr)) return hr;
            }
            object = instance_;
        }
        return object->QueryInterface(iid, out);
    }

    void finalRelease() {
        ComPtr<CachedObject<T>> instance;
        {
            std::lock_guard guard(this->objectLock());
            instance = std::move(instance_);
        }
    }

  private:
    ComPtr<CachedObject<T>> instance_;
};

}  // namespace platform::com
