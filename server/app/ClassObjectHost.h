#pragma once

#include <sys/types.h>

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
    // Whether another server takes clients on the way in now (a live one, even a
    // stuck one): the process id of the one that answers, -1 when one is there but
    // takes no connection; 0 when nobody answers (none there, or one that is ending).
    virtual pid_t ServingElsewhere() = 0;
};
