#pragma once

#include <functional>
#include <vector>

#include "platform/rpc/RpcServer.h"
#include "server/app/ClassObjectHost.h"

// The server's class objects, offered to client processes for multiple use.
// Registering starts listening; a second instance finds the first one answering
// and serves nothing.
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
    // New creations fail from here on; objects handed out stay theirs.
    void RevokeClassObjects() override;
    void Disconnect() override;

  private:
    std::vector<Entry> entries_;
    platform::rpc::RpcServer server_;
};
