#pragma once

#include <cstdint>

class CVTComm;

// The listener of a transport. Received bytes come through OnData (base delivery) or
// OnReceive (socket and serial); both mean a block of received bytes, and both return
// how many of them the listener consumed. Called on the transport's reader thread.
class CVTCommCallback {
  public:
    virtual ~CVTCommCallback() = default;

    virtual int OnData(CVTComm* comm, const std::uint8_t* data, int length) = 0;
    virtual int OnReceive(CVTComm* comm, const std::uint8_t* data, int length) = 0;
    virtual void OnError(CVTComm* comm, int code) = 0;
    virtual void OnStatus(CVTComm* comm, int state, int code) = 0;
};
