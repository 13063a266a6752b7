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
        // Moved, not copied: a copy's extra reference would lock the module and, let
        // go, fire the idle monitor as if a client had left.
        if (platform::com::succeeded(hr))
            hr = server_.registerClassObject(entry.clsid, std::move(factory));
        if (platform::com::failed(hr)) {
            server_.revokeAll();
            return hr;
        }
    }
    return server_.start();
}

void RpcClassObjects::RevokeClassObjects() {
    // The socket goes first: a client that comes now finds no server (or the next
    // one) instead of one that makes no objects; those still connected are told the
    // server is ending, so their activation starts a fresh one.
    server_.stopListening();
    server_.revokeAll();
}

void RpcClassObjects::Disconnect() {
    server_.stop();
}
