/*
 * Makes a factory for each entry in list order and puts it in the class table, as all or nothing.
 */
#include "server/app/ServerClassObjects.h"

#include <utility>

using platform::com::ComPtr;
using platform::com::HRESULT;
using platform::com::IClassFactory;

ServerClassObjects::ServerClassObjects(std::vector<Entry> entries) : entries_(std::move(entries)) {}

HRESULT ServerClassObjects::RegisterClassObjects() {
    for (const Entry& entry : entries_) {
        ComPtr<IClassFactory> factory;
        HRESULT hr = entry.makeFactory(&factory);
        if (platform::com::succeeded(hr)) hr = table_.registerClassObject(entry.clsid, factory);
        if (platform::com::failed(hr)) {
            // A failure at the third entry takes back the first two as well, and the caller gets
            // the failing step's code.
            table_.revokeAll();
            return hr;
        }
    }
    return platform::com::S_OK;
}

void ServerClassObjects::RevokeClassObjects() {
    table_.revokeAll();
}
