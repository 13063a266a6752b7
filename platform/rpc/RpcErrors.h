#pragma once

#include "platform/com/HResult.h"

namespace platform::rpc {

using com::HRESULT;

// Failures that only calls across processes have.

// The connection to the other process is gone (it ended, crashed or was closed),
// or the object was never reachable through it.
inline constexpr HRESULT RPC_E_DISCONNECTED = com::makeHResult(0x80010108u);
// The other process did not answer in time: an event call it did not acknowledge
// (the sink counts as failing and its connection is closed), or a server that does
// not take a new connection.
inline constexpr HRESULT RPC_E_TIMEOUT = com::makeHResult(0x8001011Fu);
// A call into an object of a client process that wants something back (a result,
// out values, a property): such objects take event calls only.
inline constexpr HRESULT RPC_E_CALL_REJECTED = com::makeHResult(0x80010001u);
// A handle that names no object of this connection.
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = com::makeHResult(0x800401FDu);
// Activation: the registered server could not be started, or did not answer in time.
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = com::makeHResult(0x80080005u);
// The server is ending and makes no more objects; activation starts a fresh one.
inline constexpr HRESULT CO_E_SERVER_STOPPING = com::makeHResult(0x80004028u);
// Listening: another live server already answers on the socket.
inline constexpr HRESULT RPC_E_SERVER_RUNNING = com::makeHResult(0x800700B7u);
// The socket or its folder could not be made or used (see the log for the reason).
inline constexpr HRESULT RPC_E_SOCKET = com::makeHResult(0x80010114u);

}  // namespace platform::rpc
