#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/com/IConnectionPoint.h"
#include "platform/rpc/CallPool.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/Wire.h"

namespace platform::rpc {

class RemoteObject;

// What a server-side channel needs of its server.
struct ServerContext {
    com::ClassTable* classes = nullptr;
    CallPool* pool = nullptr;
    std::chrono::milliseconds eventAckTimeout{5000};
};

// One end of a connection, on either side. It serves this process's objects to the
// peer (exports: one handle per object, counted in references the peer holds) and
// stands in for the peer's objects here (imports: RemoteObject, one per handle).
//
// The reader thread belongs to the owner (RpcServer or RpcClient), which calls
// readLoop() on it; readLoop() returns when the connection ends, after the rundown:
// pending calls fail, the peer's references and sinks are released.
// Calls from the server side into client objects wait only for the client's
// acknowledgement; the client runs them on its executor.
class Channel final : public std::enable_shared_from_this<Channel>, private wire::ObjectMarshaler {
  public:
    // Server side.
    Channel(int fd, const ServerContext& server);
    // Client side.
    Channel(int fd, Executor executor);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool isServer() const { return server_.classes != nullptr; }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

    void readLoop();
    // Ends the connection; the reader then runs the rundown.
    void close();

    // Client side: requests that wait for the server's reply.
    com::HRESULT createInstance(const com::Guid& clsid, com::ComPtr<com::IDispatch>* out);
    com::HRESULT invoke(std::uint64_t handle, com::DispId dispId, com::InvokeKind kind,
                        std::span<com::Variant> args, com::Variant* result);
    com::HRESULT findConnectionPoint(std::uint64_t handle, const com::Guid& iid);
    com::HRESULT advise(std::uint64_t handle, const com::Guid& iid, com::IUnknown* sink,
                        std::uint32_t* cookie);
    com::HRESULT unadvise(std::uint64_t handle, const com::Guid& iid, std::uint32_t cookie);
    // Server side: a call into a client object, acknowledged by the client.
    com::HRESULT notify(std::uint64_t handle, com::DispId dispId, com::InvokeKind kind,
                        std::span<com::Variant> args);

    // A remote object's last reference went: tells the peer.
    void dropImport(RemoteObject* object, std::uint64_t id, std::uint32_t transfers);

    // Counts for tests.
    std::size_t exportCount() const;
    std::size_t adviseCount() const;

  private:
    // A server that stops reading cannot hold a client's write for longer than this.
    static constexpr std::chrono::milliseconds kClientSendLimit{5000};

    struct Export {
        com::ComPtr<com::IDispatch> object;
        com::ComPtr<com::IUnknown> identity;
        std::uint64_t refs = 0;
    };
    struct Pending {
        bool done = false;
        wire::Message reply;
    };
    struct Advised {
        com::ComPtr<com::IConnectionPoint> point;
        std::uint32_t cookie = 0;
    };

    wire::ObjRef marshal(com::IDispatch* object) override;
    bool unmarshal(const wire::ObjRef& ref, com::ComPtr<com::IDispatch>& out) override;

    bool send(const std::vector<std::uint8_t>& frame);
    bool readExact(std::uint8_t* data, std::size_t size);
    // Sends a request and waits for its reply (or, with a time-out, its ack).
    com::HRESULT request(std::uint32_t callId, const std::vector<std::uint8_t>& frame,
                         wire::Message& reply, std::optional<std::chrono::milliseconds> timeout);
    std::uint32_t nextCallId();
    com::ComPtr<com::IDispatch> findExport(std::uint64_t handle);

    // False: the frame breaks the protocol and the connection ends.
    bool dispatch(wire::Message&& message);
    bool serverRequest(wire::Message&& message);
    bool clientRequest(wire::Message&& message);
    void complete(wire::Message&& reply);
    bool releaseExport(std::uint64_t handle, std::uint32_t count);
    void reply(std::uint32_t callId, com::HRESULT hr, std::uint32_t cookie = 0,
               const com::Variant* result = nullptr,
               const std::optional<com::ErrorInfo>& error = std::nullopt,
               std::span<const com::Variant> args = {});
    void rundown();

    const int fd_;
    const ServerContext server_;
    const Executor executor_;
    std::atomic<bool> closed_{false};
    std::atomic<std::uint32_t> callIds_{0};

    std::mutex writeMutex_;

    mutable std::mutex exportMutex_;
    std::unordered_map<std::uint64_t, Export> exports_;
    std::unordered_map<com::IUnknown*, std::uint64_t> exportIds_;
    std::uint64_t nextExportId_ = 1;

    std::mutex importMutex_;
    std::unordered_map<std::uint64_t, RemoteObject*> imports_;

    std::mutex pendingMutex_;
    std::condition_variable pendingDone_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> pending_;

    mutable std::mutex adviseMutex_;
    std::vector<Advised> advised_;
};

}  // namespace platform::rpc
