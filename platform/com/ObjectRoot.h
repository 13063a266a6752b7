#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "platform/com/IUnknown.h"

namespace platform::com {

// The interfaces an object answers in QueryInterface, the first one being its
// identity (and, when it is a dual interface, what IDispatch gives).
template <class... Interfaces>
struct InterfaceList {};

// State every object shares: the reference count and the object's lock. An object
// class derives from ObjectRoot and its interfaces, declares
//     using Interfaces = InterfaceList<IMine, IConnectionPointContainer, ...>;
// and is instantiated as ComObject<Class> (or CachedObject<Class>), which supplies
// QueryInterface, AddRef and Release. A class may hide finalConstruct (runs once
// after construction inside a temporary reference; a failure destroys the object)
// and finalRelease (runs when the last reference goes, before the module unlock).
class ObjectRoot {
  public:
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;
    virtual ~ObjectRoot() = default;

  protected:
    ObjectRoot() = default;

    HRESULT finalConstruct() { return S_OK; }
    void finalRelease() {}

    // The object's critical section: guards its sink lists; never held while
    // calling out of the object.
    std::mutex& objectLock() { return lock_; }

    // A count no release can bring to zero again, set while the object is being
    // destroyed so that references taken and dropped by its shutdown do no harm.
    static constexpr std::uint32_t kDestroyedCount = 1u << 30;
    std::atomic<std::uint32_t> refCount_{0};

  private:
    std::mutex lock_;
};

namespace detail {

template <class Object, class First, class... Rest>
HRESULT queryInterfaceTable(Object* object, InterfaceList<First, Rest...>, const Guid& iid,
                            void** out) {
    if (!out) return E_POINTER;
    void* found = nullptr;
    if (iid == IUnknown::kIid) {
        found = static_cast<IUnknown*>(static_cast<First*>(object));
    } else if (iid == First::kIid) {
        found = static_cast<First*>(object);
    } else {
        if constexpr (std::is_base_of_v<IDispatch, First>) {
            if (iid == IDispatch::kIid)
                found = static_cast<IDispatch*>(static_cast<First*>(object));
        }
        if (!found) {
            (void)((iid == Rest::kIid ? (found = static_cast<Rest*>(object), true) : false) || ...);
        }
    }
    *out = found;
    if (!found) return E_NOINTERFACE;
    static_cast<First*>(object)->AddRef();
    return S_OK;
}

}  // namespace detail

namespace detail {

// Constructs Object (a ComObject or CachedObject) and runs its finalConstruct inside
// a first reference; *out then holds that reference. A failed finalConstruct
// destroys the object. E_OUTOFMEMORY when it cannot be allocated.
template <class Object, class... Args>
HRESULT createObject(ComPtr<Object>* out, Args&&... args) {
    if (!out) return E_POINTER;
    out->reset();
    Object* object = nullptr;
    try {
        object = new Object(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = object->beginLife();
    if (failed(hr)) {
        object->Release();
        return hr;
    }
    *out = ComPtr<Object>::adopt(object);
    return S_OK;
}

}  // namespace detail

}  // namespace platform::com
