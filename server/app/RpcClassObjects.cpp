#include "server/app/RpcClassObjects.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "idl/TANDUServeLib.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"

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

pid_t RpcClassObjects::ServingElsewhere() {
    // As long as a start waits for a server to take its probe.
    constexpr std::chrono::milliseconds kProbeLimit{2000};
    std::filesystem::path path;
    try {
        path = platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const int fd = platform::rpc::connectUnixSocket(path, kProbeLimit);
    if (fd < 0) return errno == EAGAIN ? -1 : 0;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    ::close(fd);
    return known && peer.pid > 0 ? peer.pid : -1;
}
