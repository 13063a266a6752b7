#pragma once

#include <atomic>
#include <cstdint>

#include "server/core/kdp/KDPPacketQueue.h"
#include "server/core/threads/VTThread.h"

namespace kdp {

// A connection's packet queue with its worker thread: the worker runs the jobs one at a
// time in priority order and calls OnIdle when no job came for the idle time-out. The
// first successful add starts the worker.
//
// A derived class calls Stop in its own destructor: ProcessPacket and OnIdle are gone
// by the time ~CKDPPacketWorkQueue runs.
class CKDPPacketWorkQueue : public CKDPPacketQueue, public CVTThread {
  public:
    static constexpr std::uint32_t kDefaultIdleTimeoutMs = 1000;
    static constexpr std::uint32_t kWorkerStack = 4096;

    CKDPPacketWorkQueue() = default;
    ~CKDPPacketWorkQueue() override;

    std::uint32_t Insert(ItemPtr item) override;
    ItemPtr PopHead() override;
    void Clear() override;

    std::uint32_t GetIdleTimeout() const { return idleTimeoutMs_.load(); }
    void SetIdleTimeout(std::uint32_t ms) { idleTimeoutMs_.store(ms); }

  protected:
    // One job on the worker thread; the packet's reference is dropped afterwards.
    virtual void ProcessPacket(std::uint16_t type, PacketPtr packet) = 0;
    virtual void OnIdle() = 0;

    void Run() override;

  private:
    std::atomic<std::uint32_t> idleTimeoutMs_{kDefaultIdleTimeoutMs};
};

}  // namespace kdp
