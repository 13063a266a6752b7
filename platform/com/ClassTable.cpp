/*
 * Maps class identifiers to the factories that create their objects, with mutex_ guarding the map.
 * Factories are called and released outside that lock, because either may run code that comes back
 * to this table.
 */
#include "platform/com/ClassTable.h"

#include <utility>

namespace platform::com {

ClassTable::~ClassTable() {
    revokeAll();
}

HRESULT ClassTable::registerClassObject(const Guid& clsid, ComPtr<IClassFactory> factory) {
    if (!factory) return E_POINTER;
    std::lock_guard guard(mutex_);
    // The first registration stays in force, and a second one needs a revoke before it.
    if (factories_.contains(clsid)) return CO_E_OBJISREG;
    factories_.emplace(clsid, std::move(factory));
    return S_OK;
}

HRESULT ClassTable::revokeClassObject(const Guid& clsid) {
    // Declared outside the locked block, so the table's reference is dropped after the mutex is
    // free.
    ComPtr<IClassFactory> released;
    {
        std::lock_guard guard(mutex_);
        auto it = factories_.find(clsid);
        if (it == factories_.end()) return REGDB_E_CLASSNOTREG;
        released = std::move(it->second);
        factories_.erase(it);
    }
    return S_OK;
}

void ClassTable::revokeAll() {
    std::unordered_map<Guid, ComPtr<IClassFactory>, GuidHash> released;
    {
        std::lock_guard guard(mutex_);
        // The swap empties the table in one step, so later lookups already fail while the old
        // factories are being released.
        released.swap(factories_);
    }
    // Factories (and their single instances) go outside the lock: their shutdown
    // may call back into the server.
}

HRESULT ClassTable::getClassObject(const Guid& clsid, ComPtr<IClassFactory>* out) const {
    if (!out) return E_POINTER;
    // The reference is copied under the lock, so the caller's factory outlives a revoke on another
    // thread.
    std::lock_guard guard(mutex_);
    auto it = factories_.find(clsid);
    if (it == factories_.end()) {
        out->reset();
        return REGDB_E_CLASSNOTREG;
    }
    *out = it->second;
    return S_OK;
}

HRESULT ClassTable::createInstance(const Guid& clsid, const Guid& iid, void** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = getClassObject(clsid, &factory);
    if (failed(hr)) return hr;
    // The lock taken by getClassObject() is free again here, so a constructor may itself use the
    // table.
    return factory->CreateInstance(nullptr, iid, out);
}

}  // namespace platform::com
