#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/IDispatch.h"
#include "platform/rpc/RpcErrors.h"
#include "platform/rpc/RpcPaths.h"

namespace platform::rpc {

class Channel;

// Where a client's incoming event calls run. The connection's reader acknowledges
// each call at once and hands it here, so a thread blocked in a call into the
// server is never deadlocked by an event the server fires during that call.
// Programs pass their main-thread executor (EventLoop::post); empty means one
// process-wide event thread that runs the calls in order of arrival.
using Executor = std::function<void(std::function<void()>)>;

// One connection to a server process. Objects come back as IDispatch stand-ins
// ("remote objects") that forward Invoke, and that answer IConnectionPointContainer
// for advising event sinks; the generated typed proxies work over them unchanged.
// Objects of this process passed as arguments (event sinks among them) are served
// back to the server over the same connection; an object of the server handed back
// to it arrives there as the server's own object.
//
// Remote objects live as long as their references, but reach the server only while
// the connection lives: once it is closed or lost every call fails with
// RPC_E_DISCONNECTED. Failed calls carry the server's error information (read it
// with com::takeErrorInfo() on the calling thread); S_FALSE stays S_FALSE.
class RpcClient {
  public:
    // How long a connect waits for a server that is there but does not take it.
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};

    // RPC_E_DISCONNECTED when nobody answers on the socket; RPC_E_TIMEOUT when a
    // server is there but does not take the connection within `timeout` (alive but
    // stuck); E_OUTOFMEMORY without a thread to read it.
    static com::HRESULT connect(const std::filesystem::path& socketPath,
                                std::shared_ptr<RpcClient>* out, Executor executor = {},
                                std::chrono::milliseconds timeout = kConnectTimeout);
    ~RpcClient();  // close()
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;

    // A new object of the class (or the one object of a single-instance class).
    com::HRESULT createInstance(const com::Guid& clsid, com::ComPtr<com::IDispatch>* out);

    bool connected() const;
    // Closes the connection; the server runs its rundown for it. Idempotent.
    void close();

  private:
    RpcClient() = default;
    // Runs `ended` on the reader thread once the connection ends by itself (the peer
    // went or broke the protocol); never after close(). Runs it at once when that has
    // happened already.
    void setOnEnded(std::function<void()> ended);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct ClientRuntime;
};

struct ActivationOptions {
    // Bound on starting the server and waiting for it to answer (and on retrying
    // while an old server ends). A server that cannot be run fails at once; this
    // bound is for a machine so busy that loading the server takes long, where a
    // client that gives up leaves a server that nobody uses.
    static constexpr std::chrono::milliseconds kStartTimeout{30000};
    std::chrono::milliseconds startTimeout = kStartTimeout;
    // Bound on one connect to a server that is there but does not take it.
    std::chrono::milliseconds connectTimeout = RpcClient::kConnectTimeout;
    // Where event calls run (see Executor); used when a new connection is made.
    Executor executor;
    // For a class without registration (a home where its server never ran): where it
    // is served all the same, such as the program's own server installed beside it.
    // Empty, or answering false: REGDB_E_CLASSNOTREG.
    std::function<bool(const com::Guid& clsid, ClassRegistration& out)> unregistered;
};

// Activation "running or new": connects to the server that serves the class (see
// RpcPaths.h); when none answers, starts the executable registered as its
// LocalServer32, detached from this process, and retries until it answers or the
// time-out passes. A server that is ending (CO_E_SERVER_STOPPING) or whose connection
// is lost during the creation is left, and a fresh one is found or started the same
// way. One connection per server is shared by every activation in this process, and
// kept until it is lost or closeAllConnections() is called.
// REGDB_E_CLASSNOTREG for a class without registration that options.unregistered does
// not place either; CO_E_SERVER_EXEC_FAILURE when
// the server cannot be started or does not answer in time; otherwise the server's
// result of creating the object.
com::HRESULT activateRunningOrNew(const com::Guid& clsid, com::ComPtr<com::IDispatch>* out,
                                  const ActivationOptions& options = {});

// Closes the shared connections (programs call it before they end; it also runs at
// process exit).
void closeAllConnections();

// Runs `lost` each time a connection made by activation ends by itself (its server
// ended, crashed or broke the protocol), never when this process closes it. It runs on
// that connection's reader thread: hand the work on to a thread of your own. The id
// is for unwatchConnectionLoss, after which `lost` is not called any more.
int watchConnectionLoss(std::function<void()> lost);
void unwatchConnectionLoss(int id);

}  // namespace platform::rpc
