#pragma once

#include <functional>
#include <vector>

#include "platform/rpc/RpcServer.h"
#include "server/app/ClassObjectHost.h"

// The server's class objects, offered to client processes for multiple use.
// Registering starts listening (the server holds its single-instance lock by then);
// revoking stops it, so the socket is gone before that lock is let go.
class RpcClassObjects final : public ClassObjectHost {
  public:
    struct Entry {
        platform::com::Guid clsid;
        std::function<platform::com::HRESULT(platform::com::ComPtr<platform::com::IClassFactory>*)>
            makeFactory;
    };

    explicit RpcClassObjects(std::vector<Entry> entries);
    // Closes every client connection, releasing what the clients still held.
    ~RpcClassObjects() override;

    platform::com::HRESULT RegisterClassObjects() override;
    // The socket goes and new creations fail from here on (CO_E_SERVER_STOPPING);
    // objects handed out stay theirs. Idempotent.
    void RevokeClassObjects() override;
    void Disconnect() override;
    pid_t ServingElsewhere() override;

  private:
    std::vector<Entry> entries_;
    platform::rpc::RpcServer server_;
};
