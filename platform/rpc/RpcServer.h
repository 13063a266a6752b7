#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/IClassFactory.h"
#include "platform/rpc/RpcErrors.h"

namespace platform {
class Clock;
}

namespace platform::rpc {

struct RpcServerOptions {
    // Threads that run the calls a connection's reader does not run itself (those
    // read while a call of the same client waits for it).
    std::size_t callThreads = 4;
    // How long an event call into a client waits for the client's acknowledgement;
    // past it the call fails with RPC_E_TIMEOUT and the client's connection is closed.
    std::chrono::milliseconds eventAckTimeout{5000};
    // The clock of every bound of a connection (the acknowledgement above, output that
    // makes no progress, a frame half read); null: the system clock. Never the
    // process-wide clock: a test that moves its own clock would make its clients look
    // stuck, and they would be cut off under it.
    Clock* clock = nullptr;
    // Connections open at once; past it a new one is refused (closed at once, with a
    // log line).
    std::size_t maxConnections = 256;
    // How long start() waits for a server already on the socket to take its probe: a
    // live but stuck one counts as running.
    std::chrono::milliseconds probeTimeout{2000};
    // Empty: socketPathForAppId(appId). Tests and benchmarks may name their own.
    std::filesystem::path socketPath;
    // Where the server's own log lines go; empty: standard error.
    std::function<void(const std::string&)> log;
};

// Serves the class objects of one server process to client processes over a
// Unix-domain socket (see RpcPaths.h for where it lives).
//
//   RpcServer server(APPID_TANDUServe);
//   server.registerClassObject(CLSID_TANDUQ45, factory);   // for multiple use
//   if (failed(server.start())) ...                         // RPC_E_SERVER_RUNNING: a
//                                                           // first instance answers
//   ... run the main loop; the idle monitor hangs on com::Module's zero hook ...
//   server.stopListening();  // ending: no new clients, no new objects
//   server.revokeAll();
//   server.stop();
//
// What it does for every client connection:
// - refuses a peer whose uid is not the server's (the connection is closed at once),
//   and a connection past maxConnections or one it has no thread for;
// - objects created by the client or handed to it are held for it, one handle per
//   object on that connection, until the client releases them; the sinks the client
//   advised on an object go with its last release of that object;
// - a connection's reader runs its client's calls one after another; event sinks the
//   client advises are called back over the connection, each call waiting for the
//   client's acknowledgement only (not for its handler);
// - a malformed frame, or a client that passes a bound (see Channel.h), closes that
//   connection and no other;
// - when the connection ends (exit, crash, kill -9), every reference and every sink
//   the client held is released, so the module lock count and the idle monitor
//   see it.
// Every member may be called from any thread.
class RpcServer {
  public:
    explicit RpcServer(const com::Guid& appId, RpcServerOptions options = {});
    ~RpcServer();  // stop()
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    // The factory serves every client (multiple use). CO_E_OBJISREG when the class is
    // registered already. Classes may be registered before or after start().
    com::HRESULT registerClassObject(const com::Guid& clsid,
                                     com::ComPtr<com::IClassFactory> factory);
    // New creations of the class fail with REGDB_E_CLASSNOTREG; objects already
    // handed out stay. REGDB_E_CLASSNOTREG when it was not registered.
    com::HRESULT revokeClassObject(const com::Guid& clsid);
    void revokeAll();

    // Makes the socket (replacing a stale one that nobody answers on) and starts the
    // call threads and the acceptor. RPC_E_SERVER_RUNNING when another server is on
    // the socket (answering, or alive but stuck); RPC_E_SOCKET when it cannot be
    // made; E_OUTOFMEMORY without threads. S_OK when already started.
    com::HRESULT start();
    // The server is ending: the socket goes (its file removed, unless a new server
    // has put its own there), so a new server may start at once; creations on the
    // connections still open answer CO_E_SERVER_STOPPING, on which a client's
    // activation starts a fresh server. Other calls on them still run. Idempotent.
    void stopListening();
    // Stops accepting, closes every connection (with the rundown above), waits for
    // calls in progress and joins every thread; removes the socket. Idempotent.
    void stop();

    bool running() const;
    const std::filesystem::path& socketPath() const;
    // Open client connections (a closed one stops counting once its rundown is done).
    std::size_t connectionCount() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::rpc
