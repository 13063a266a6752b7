#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/com/IConnectionPoint.h"
#include "platform/rpc/CallPool.h"
#include "platform/rpc/FrameBuffer.h"
#include "platform/rpc/Outbox.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/Wire.h"

namespace platform::rpc {

class RemoteObject;

// What a server-side channel needs of its server.
struct ServerContext {
    com::ClassTable* classes = nullptr;
    CallPool* pool = nullptr;
    std::chrono::milliseconds eventAckTimeout{5000};
    // The clock of the connection's bounds; null: the system clock.
    Clock* clock = nullptr;
    // Set once the server is ending: creations answer CO_E_SERVER_STOPPING.
    const std::atomic<bool>* stopping = nullptr;
};

// One end of a connection, on either side. It serves this process's objects to the
// peer (exports: one handle per object, counted in references the peer holds) and
// stands in for the peer's objects here (imports: RemoteObject, one per handle).
//
// Reading: one thread at a time reads the socket (it "holds the reader role"). The
// owner's reader thread (RpcServer or RpcClient) calls readLoop(); besides it, a
// thread that waits for an answer on this connection reads it itself while nobody
// else does, so an answer never waits for another thread to wake:
// - server: the reader runs each call itself and leaves the role free meanwhile; a
//   call that waits for this client (an event's acknowledgement) reads the connection
//   itself, and whatever else arrives then goes to the call pool;
// - client: a caller reads its own reply; the reader thread steps aside while calls
//   are made, and reads (acknowledging events) when none is.
// Writing never blocks: what the socket does not take waits in the connection's
// outbox, which the reading thread sends as room comes.
//
// Bounds (each closes the connection when passed; readLoop() then runs the rundown:
// pending calls fail, the peer's references and sinks are released): what waits in
// the outbox (kMaxQueuedBytes), output that makes no progress (kSendStallLimit), a
// frame that does not arrive whole while it is read (kFrameTimeLimit), calls of one
// connection waiting in the pool (kMaxQueuedCalls), an event call the client does
// not acknowledge (the server's eventAckTimeout). The time bounds go by the server's
// clock, a client's by the system clock: never by the process-wide clock a test
// moves, under which a peer that answers at once would look stuck.
class Channel final : public std::enable_shared_from_this<Channel>, private wire::ObjectMarshaler {
  public:
    static constexpr std::size_t kMaxQueuedBytes =
        wire::kHeaderSize + wire::kMaxBody + (std::size_t{1} << 20);
    static constexpr std::size_t kMaxQueuedCalls = 64;
    static constexpr std::chrono::milliseconds kFrameTimeLimit{10000};
    static constexpr std::chrono::milliseconds kSendStallLimit{5000};

    // Server side.
    Channel(int fd, const ServerContext& server);
    // Client side.
    Channel(int fd, Executor executor);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool isServer() const { return server_.classes != nullptr; }
    // False when it could not be set up (no descriptor left): close it at once.
    bool usable() const { return wakeFd_ >= 0; }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

    // The owner's reader thread: returns when the connection ends, after the rundown.
    void readLoop();
    // Ends the connection; the reader then runs the rundown. Any thread.
    void close();

    // Client side: requests that wait for the server's reply.
    // With a time-out: a server that does not answer within it is taken for stuck, and
    // the connection is closed (RPC_E_TIMEOUT).
    com::HRESULT createInstance(const com::Guid& clsid, com::ComPtr<com::IDispatch>* out,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    com::HRESULT invoke(std::uint64_t handle, com::DispId dispId, com::InvokeKind kind,
                        std::span<com::Variant> args, com::Variant* result);
    com::HRESULT findConnectionPoint(std::uint64_t handle, const com::Guid& iid);
    com::HRESULT advise(std::uint64_t handle, const com::Guid& iid, com::IUnknown* sink,
                        std::uint32_t* cookie);
    com::HRESULT unadvise(std::uint64_t handle, const com::Guid& iid, std::uint32_t cookie);
    // Server side: a call into a client object, acknowledged by the client. A client
    // that misses the acknowledgement is taken for stuck: its connection is closed.
    com::HRESULT notify(std::uint64_t handle, com::DispId dispId, com::InvokeKind kind,
                        std::span<com::Variant> args);

    // A remote object's last reference went: tells the peer.
    void dropImport(RemoteObject* object, std::uint64_t id, std::uint32_t transfers);

    // Counts for tests.
    std::size_t exportCount() const;
    std::size_t adviseCount() const;

  private:
    // Who reads the socket: the server's reader (runs calls), a thread waiting for its
    // answer, or the client's reader thread (steps aside for callers).
    enum class Holder { Reader, Waiter, Background };
    enum class PumpEnd { Done, Yield, Closed, Inline, TimedOut };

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
        std::uint64_t handle = 0;  // the object advised on, as this client names it
        com::ComPtr<com::IConnectionPoint> point;
        std::uint32_t cookie = 0;
    };

    wire::ObjRef marshal(com::IDispatch* object) override;
    bool unmarshal(const wire::ObjRef& ref, com::ComPtr<com::IDispatch>& out) override;

    // ---- reading and writing (ChannelPump.cpp) ----
    void serverLoop();
    void backgroundLoop();
    // Reads and dispatches with the role held, until the end it returns.
    PumpEnd pump(Holder holder, const Pending* waitingFor, std::optional<Clock::TimePoint> deadline,
                 wire::Message* inlineOut);
    // With stateMutex_ held.
    void takeRole(Holder holder);
    void releaseRole(Holder holder);
    // Sends a frame through the outbox; false (and the connection closed) when it
    // cannot go.
    bool sendFrame(const std::vector<std::uint8_t>& frame);
    void wake();
    // Sends a request and waits for its reply (or, with a time-out, its ack).
    com::HRESULT request(std::uint32_t callId, const std::vector<std::uint8_t>& frame,
                         wire::Message& reply, std::optional<std::chrono::milliseconds> timeout);

    // ---- frames (Channel.cpp) ----
    std::uint32_t nextCallId();
    com::ComPtr<com::IDispatch> findExport(std::uint64_t handle);
    // A frame read by a thread that does not run calls. False: it breaks the
    // protocol and the connection ends.
    bool dispatch(wire::Message&& message);
    // Runs one call (or release) of the client; false when it breaks the protocol.
    bool serve(wire::Message&& message);
    bool postToPool(wire::Message&& message);
    void complete(wire::Message&& reply);
    bool releaseExport(std::uint64_t handle, std::uint32_t count);
    void reply(std::uint32_t callId, com::HRESULT hr, std::uint32_t cookie = 0,
               const com::Variant* result = nullptr,
               const std::optional<com::ErrorInfo>& error = std::nullopt,
               std::span<const com::Variant> args = {});
    void rundown();

    const int fd_;
    const int wakeFd_;  // stirs a thread polling the socket (stand aside, room to send, end)
    const ServerContext server_;
    const Executor executor_;
    Clock& clock_;
    std::atomic<bool> closed_{false};
    std::atomic<std::uint32_t> callIds_{0};
    std::atomic<std::size_t> queuedCalls_{0};

    Outbox outbox_;
    // Touched only by the role holder.
    FrameBuffer in_;
    std::optional<Clock::TimePoint> partialSince_;

    // The reader role and the calls waiting for answers.
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;    // role freed, answer in, closed
    std::condition_variable backgroundWake_;  // the client's reader: closed
    bool roleHeld_ = false;
    bool holderYields_ = false;
    bool yieldAsked_ = false;
    int roleWanted_ = 0;
    std::chrono::steady_clock::time_point lastCall_{};
    std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> pending_;

    mutable std::mutex exportMutex_;
    std::unordered_map<std::uint64_t, Export> exports_;
    std::unordered_map<com::IUnknown*, std::uint64_t> exportIds_;
    std::uint64_t nextExportId_ = 1;

    std::mutex importMutex_;
    std::unordered_map<std::uint64_t, RemoteObject*> imports_;

    mutable std::mutex adviseMutex_;
    std::vector<Advised> advised_;
};

}  // namespace platform::rpc
