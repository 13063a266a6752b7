#pragma once

#include "platform/com/HResult.h"

// Where the server offers its class objects to clients. Registered for multiple
// use once the server holds its single-instance lock, revoked at the end before the
// lock is let go, so whoever holds the lock can always take the socket.
class ClassObjectHost {
  public:
    virtual ~ClassObjectHost() = default;
    virtual platform::com::HRESULT RegisterClassObjects() = 0;
    virtual void RevokeClassObjects() = 0;
    // Closes every client connection, releasing what the clients still held, and
    // waits for calls in progress; the process's last step before it ends.
    virtual void Disconnect() = 0;
};
