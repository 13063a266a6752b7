#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace platform::com {

// Owning pointer to an interface: holds one reference, adds one on copy, releases
// it on destruction. T needs AddRef/Release; QueryInterface only for as().
template <class T>
class ComPtr {
  public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Shares the object: adds a reference.
    ComPtr(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other)
    noexcept : ComPtr(static_cast<T*>(other.get())) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U>&& other)
    noexcept : p_(other.detach()) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* p) noexcept {
        ComPtr result;
        result.p_ = p;
        return result;
    }
    // Gives up ownership of the reference without releasing it.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Storage for an out parameter of the void** form; releases what was held.
    void** put() noexcept {
        reset();
        return reinterpret_cast<void**>(&p_);
    }

    template <class U>
    HRESULT as(ComPtr<U>* out) const {
        if (!out) return E_POINTER;
        if (!p_) {
            out->reset();
            return E_POINTER;
        }
        return p_->QueryInterface(U::kIid, out->put());
    }
    template <class U>
    ComPtr<U> as() const {
        ComPtr<U> result;
        as(&result);
        return result;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

  private:
    T* p_ = nullptr;
};

}  // namespace platform::com
