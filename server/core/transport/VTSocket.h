#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "server/core/transport/VTComm.h"
#include "server/core/threads/VTThread.h"
#include "server/core/threads/VTWakeFd.h"

// The TCP client transport. A blocking connect, then a reader thread that receives
// with a 100 ms slice and hands the listener what arrived, ahead of it the bytes the
// listener left unconsumed last time.
//
// The reader never closes the descriptor: when the peer goes it only shuts the socket
// down; the descriptor is closed under the descriptor lock by Close, Open or the
// destructor, so a writer never sends on a number the system has handed out again.
class CVTSocket : public CVTComm, public CVTThread {
  public:
    static constexpr int kReceiveSize = 21756;

    CVTSocket();
    ~CVTSocket() override;

    bool Open(const char* connection) override;
    bool Close() override;
    int Write(const void* data, int length) override;
    int NotifyData(const std::uint8_t* data, int length) override;

    // Adopts an already connected socket.
    virtual bool Attach(int socket, const sockaddr_in& peer);
    // Hands the socket to the caller; with `close`, then closes the transport (which
    // then has no socket to close).
    virtual bool Detach(int* socket, sockaddr_in* peer, bool close);
    // The peer's IPv4 address in network order.
    virtual std::uint32_t GetPeerAddress() const { return peer_.sin_addr.s_addr; }

  protected:
    void Run() override;

  private:
    bool failOpen(std::uint16_t code);
    bool prepareSocket(int fd);
    void stopReader();
    void closeDescriptor();
    void closeDown();

    std::mutex descriptorMutex_;
    std::atomic<int> socket_{-1};
    std::vector<std::uint8_t> buffer_;
    sockaddr_in peer_{};
    std::atomic<bool> ended_{false};
    bool peerClosed_ = false;
    int kept_ = 0;
    VTWakeFd wake_;
};
