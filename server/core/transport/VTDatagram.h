#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "server/core/threads/VTThread.h"
#include "server/core/threads/VTWakeFd.h"
#include "server/core/transport/VTComm.h"

// The UDP transport: binds a local port equal to the remote port, sends to its fixed
// destination or to any address given per call, and hands every accepted datagram to
// its listener. With a fixed destination, datagrams from other senders are dropped.
class CVTDatagram : public CVTComm, public CVTThread {
  public:
    // The first size of the receive buffer; it grows to the longest datagram read.
    static constexpr int kReceiveSize = 8192;

    CVTDatagram();
    ~CVTDatagram() override;

    // "host:port"; the host "255.255.255.255" accepts answers from any sender.
    bool Open(const char* connection) override;
    bool Close() override;
    int Write(const void* data, int length) override;
    int GetReplyTimeout() const override { return 2000; }

    virtual bool Configure(int, int) { return true; }
    // One datagram to `address` (network order) on the destination port.
    virtual int SendTo(std::uint32_t address, const void* data, int length);
    virtual bool SetBroadcast(bool on);

    // The sender of the last accepted datagram (network order).
    std::uint32_t GetLastSender() const { return lastSender_.load(); }
    std::uint16_t GetPort() const { return ntohs(destination_.sin_port); }

  protected:
    void Run() override;

  private:
    bool failOpen(std::uint16_t code);
    bool bindExclusive(int fd);
    void stopReader();
    void closeSocket();

    std::atomic<std::uint32_t> lastSender_{0};
    std::atomic<int> socket_{-1};
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kReceiveSize);  // reader's
    sockaddr_in destination_{};
    sockaddr_in local_{};
    VTWakeFd wake_;
};
