#pragma once

#include "platform/com/CachedObject.h"
#include "platform/com/ComObject.h"
#include "platform/com/IClassFactory.h"
#include "platform/com/Module.h"

namespace platform::com {

// What every class factory shares: the class table keeps it as a cached object (the
// table's reference does not lock the module), and LockServer holds the module.
template <class Factory>
class ClassFactoryBase : public ObjectRoot, public IClassFactory {
  public:
    using Interfaces = InterfaceList<IClassFactory>;

    static HRESULT create(ComPtr<IClassFactory>* out) {
        if (!out) return E_POINTER;
        ComPtr<CachedObject<Factory>> factory;
        const HRESULT hr = CachedObject<Factory>::create(&factory);
        // Moved, not copied: a copy's extra reference would lock and unlock the module
        // and fire the zero hook for nothing.
        *out = ComPtr<IClassFactory>(std::move(factory));
        return hr;
    }

    HRESULT LockServer(bool lock) override {
        if (lock) {
            Module::instance().lock();
        } else {
            Module::instance().unlock();
        }
        return S_OK;
    }
};

// Gives every caller a new object of class T.
template <class T>
class ClassFactory : public ClassFactoryBase<ClassFactory<T>> {
  public:
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<ComObject<T>> object;
        const HRESULT hr = ComObject<T>::create(&object);
        if (failed(hr)) return hr;
        return object->QueryInterface(iid, out);
    }
};

}  // namespace platform::com
