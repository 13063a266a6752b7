#pragma once

#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Module.h"
#include "platform/com/ObjectRoot.h"

namespace platform::com {

// An object served to clients. It holds one module lock from construction to
// destruction; the last Release runs the class's finalRelease, then unlocks the
// module, then destroys the class.
template <class T>
class ComObject final : public T {
  public:
    template <class... Args>
    explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
        Module::instance().lock();
    }
    ~ComObject() override {
        this->refCount_.store(ObjectRoot::kDestroyedCount, std::memory_order_relaxed);
        this->finalRelease();
        Module::instance().unlock();
    }

    // Constructs the object and runs its finalConstruct; *out holds the only
    // reference. E_OUTOFMEMORY when it cannot be allocated.
    template <class... Args>
    static HRESULT create(ComPtr<ComObject>* out, Args&&... args) {
        return detail::createObject(out, std::forward<Args>(args)...);
    }

    HRESULT QueryInterface(const Guid& iid, void** out) override {
        return detail::queryInterfaceTable(this, typename T::Interfaces{}, iid, out);
    }
    std::uint32_t AddRef() override {
        return this->refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    std::uint32_t Release() override {
        const std::uint32_t count = this->refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) delete this;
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
