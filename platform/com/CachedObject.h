#pragma once

#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Module.h"
#include "platform/com/ObjectRoot.h"

namespace platform::com {

// An object kept by a cache (a class factory, the single instance of a class): the
// cache's own reference does not lock the module, each client's does. The module
// is locked while more than one reference exists, so a server whose clients have
// gone can end although its caches still hold their objects.
template <class T>
class CachedObject final : public T {
  public:
    template <class... Args>
    explicit CachedObject(Args&&... args) : T(std::forward<Args>(args)...) {}
    ~CachedObject() override {
        this->refCount_.store(ObjectRoot::kDestroyedCount, std::memory_order_relaxed);
        this->finalRelease();
    }

    // *out holds the cache's reference.
    template <class... Args>
    static HRESULT create(ComPtr<CachedObject>* out, Args&&... args) {
        return detail::createObject(out, std::forward<Args>(args)...);
    }

    HRESULT QueryInterface(const Guid& iid, void** out) override {
        return detail::queryInterfaceTable(this, typename T::Interfaces{}, iid, out);
    }
    std::uint32_t AddRef() override {
        const std::uint32_t count = this->refCount_.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (count == 2) Module::instance().lock();
        return count;
    }
    std::uint32_t Release() override {
        const std::uint32_t count = this->refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 1) {
            Module::instance().unlock();
        } else if (count == 0) {
            delete this;
        }
        return count;
    }

  private:
    template <class Object, class... Args>
    friend HRESULT detail::createObject(ComPtr<Object>* out, Args&&... args);

    HRESULT beginLife() {
        this->refCount_.store(1, std::memory_order_relaxed);
        return this->finalConstruct();
    }
};

}  // namespace platform::com
