#pragma once

#include "platform/com/HResult.h"

// Where the server offers its class objects to clients. Registered for multiple
// use at start, revoked at the end; a second instance registers and revokes too.
class ClassObjectHost {
  public:
    virtual ~ClassObjectHost() = default;
    virtual platform::com::HRESULT RegisterClassObjects() = 0;
    virtual void RevokeClassObjects() = 0;
    // Closes every client connection, releasing what the clients still held, and
    // waits for calls in progress; the process's last step before it ends.
    virtual void Disconnect() = 0;
};
