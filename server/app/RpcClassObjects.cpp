#include "server/app/RpcClassObjects.h"

#include <utility>

#include "idl/TANDUServeLib.h"

using platform::com::ComPtr;
using platform::com::HRESULT;
using platform::com::IClassFactory;

RpcClassObjects::RpcClassObjects(std::vector<Entry> entries)
    : entries_(std::move(entries)), server_(TANDUServeLib::APPID_TANDUServe) {}

RpcClassObjects::~RpcClassObjects() {
    server_.stop();
}

HRESULT RpcClassObjects::RegisterClassObjects() {
    for (const Entry& entry : entries_) {
        ComPtr<IClassFactory> factory;
        HRESULT hr = entry.makeFactory(&factory);
        if (platform::com::succeeded(hr)) hr = server_.registerClassObject(entry.clsid, factory);
        if (platform::com::failed(hr)) {
            server_.revokeAll();
            return hr;
        }
    }
    return server_.start();
}

void RpcClassObjects::RevokeClassObjects() {
    server_.revokeAll();
}

void RpcClassObjects::Disconnect() {
    server_.stop();
}
