#pragma once

#include <cstdint>
#include <memory>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/threads/VTQueue.h"

namespace kdp {

// Jobs of a connection's work queue.
inline constexpr std::uint16_t kKdpJobOpen = 1;   // no packet, priority 3
inline constexpr std::uint16_t kKdpJobClose = 2;  // no packet, priority 3
inline constexpr std::uint16_t kKdpJobSend = 3;   // one packet, the sender's priority
inline constexpr std::int32_t kKdpConnectionJobPriority = 3;

// A priority queue of packet jobs. An item holds its packet through a shared reference:
// queueing a packet raises its send count, and discarding the item or finishing its job
// lowers it, the last holder deleting the packet.
class CKDPPacketQueue : public CVTQueue {
  public:
    using PacketPtr = std::shared_ptr<CKDPBinPacket>;

    CKDPPacketQueue() = default;
    ~CKDPPacketQueue() override;

    // Adds a job; returns its item id, 0 when the add fails. `packet` may be empty.
    virtual std::uint32_t AddPacket(PacketPtr packet, std::uint16_t type, std::int32_t priority);
    // As AddPacket, after discarding the first waiting job that asks for the same thing
    // (the new packet as A, the waiting one as B).
    virtual std::uint32_t AddPacketUnique(PacketPtr packet, std::uint16_t type,
                                          std::int32_t priority);
    // Queues a copy with its own words and block.
    std::uint32_t AddPacketCopy(CKDPBinPacket& packet, std::uint16_t type, std::int32_t priority);

    // Pops the head job and hands over its packet (nothing when the queue is empty or
    // the job has none).
    PacketPtr ProcessOne();
    bool RemoveById(std::uint32_t id);
    // Discards every waiting job of this type; returns how many.
    std::size_t RemoveByType(std::uint16_t type);
    // Discards the first waiting job whose packet (as A) is the same request as `packet`.
    bool RemoveEqual(const CKDPBinPacket& packet);
    // Takes out the first waiting job of this type whose packet passes `match` and hands
    // over its packet.
    PacketPtr TakeFirstOfType(std::uint16_t type,
                              const std::function<bool(const CKDPBinPacket&)>& match);
    // Takes out the first waiting job that `received` answers and hands over its packet.
    PacketPtr TakeReplyTarget(const CKDPBinPacket& received);
    // Takes out the first waiting job whose packet has these fields.
    PacketPtr TakeByAddress(std::uint8_t deviceType, std::uint8_t deviceId, std::uint16_t command,
                            std::uint32_t group, std::uint8_t channel, std::uint16_t value,
                            std::uint32_t argument0, bool request);
    // True when some waiting packet, taken as the answer, answers `packet`.
    bool Contains(const CKDPBinPacket& packet);

    // Gives the waiting jobs of one block (its device, object type, group and channel;
    // for FILTER also its page) a new priority. Returns the id of the last job moved,
    // 0 when none moved.
    std::uint32_t Reprioritise(int objectType, std::uint8_t deviceId, int group, int channel,
                               int page, std::int32_t priority);

    // The packet of an item, if it carries one.
    static const CKDPBinPacket* PacketOf(const CVTQueueItem& item);

  protected:
    void OnDiscard(CVTQueueItem& item) override;
    // Takes the packet out of an item that leaves the queue.
    static PacketPtr TakePacket(CVTQueueItem& item);

  private:
    PacketPtr TakeFirst(const std::function<bool(const CKDPBinPacket&)>& match);
};

}  // namespace kdp
