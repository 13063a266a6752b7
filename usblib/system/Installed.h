#pragma once

#include <atomic>

namespace sys {

// A process-wide service of the system layer: the one installed (owned by whoever
// installed it, alive while installed), or the caller's default while none is.
template <typename Service>
class Installed {
  public:
    Service* get() const { return service_.load(std::memory_order_acquire); }
    Service& orElse(Service& fallback) const {
        Service* service = get();
        return service ? *service : fallback;
    }
    void install(Service* service) { service_.store(service, std::memory_order_release); }

  private:
    std::atomic<Service*> service_{nullptr};
};

// Installs a service for a scope (tests do) and puts the default back after it.
template <typename Service, void (*Install)(Service*)>
class ScopedInstall {
  public:
    explicit ScopedInstall(Service& service) { Install(&service); }
    ~ScopedInstall() { Install(nullptr); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;
};

}  // namespace sys
