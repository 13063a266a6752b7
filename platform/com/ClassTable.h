#pragma once

#include <mutex>
#include <unordered_map>

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/IClassFactory.h"

namespace platform::com {

// The class objects a server offers, by CLSID. A class that is not in the table
// does not exist for callers: REGDB_E_CLASSNOTREG.
class ClassTable {
  public:
    ClassTable() = default;
    ClassTable(const ClassTable&) = delete;
    ClassTable& operator=(const ClassTable&) = delete;
    ~ClassTable();

    // CO_E_OBJISREG when the class is already registered.
    HRESULT registerClassObject(const Guid& clsid, ComPtr<IClassFactory> factory);
    HRESULT revokeClassObject(const Guid& clsid);
    // Releases every factory (and with them the single instances they cache).
    void revokeAll();

    HRESULT getClassObject(const Guid& clsid, ComPtr<IClassFactory>* out) const;
    HRESULT createInstance(const Guid& clsid, const Guid& iid, void** out) const;

    template <class I>
    HRESULT createInstance(const Guid& clsid, ComPtr<I>* out) const {
        if (!out) return E_POINTER;
        return createInstance(clsid, I::kIid, out->put());
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<Guid, ComPtr<IClassFactory>, GuidHash> factories_;
};

}  // namespace platform::com
