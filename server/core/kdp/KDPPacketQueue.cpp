/*
 * Stores shared packet pointers as jobs in a CVTQueue and finds them again by id, type, request
 * identity or address. Each non-empty pointer sits in a heap-allocated holder that becomes the
 * item's payload, so a job without a packet has a null payload. Searches run in two steps: a
 * predicate picks the items to unlink, then the unlinked items are discarded, reinserted or
 * stripped of their packet. Adding goes through the virtual Insert and taking the head through the
 * virtual PopHead, which lets a derived queue tie its worker's wake-up to both.
 */
#include "server/core/kdp/KDPPacketQueue.h"

#include <new>
#include <utility>
#include <vector>

#include "server/core/kdp/KDPCommandTables.h"

namespace kdp {
namespace {

// What an item's payload points to: one shared reference to its packet.
using Holder = CKDPPacketQueue::PacketPtr;

}  // namespace

// Clearing has to happen here, while this class's OnDiscard is still in force: virtual calls made
// from the base destructor would no longer reach it.
CKDPPacketQueue::~CKDPPacketQueue() {
    CKDPPacketQueue::Clear();
}

// The result is borrowed from the item's holder, so it must not be used once the item has given up
// its payload.
const CKDPBinPacket* CKDPPacketQueue::PacketOf(const CVTQueueItem& item) {
    const auto* holder = static_cast<const Holder*>(item.GetPayload());
    return holder != nullptr ? holder->get() : nullptr;
}

// Moving the pointer out of the holder leaves the reference count unchanged; the emptied holder is
// then deleted on return.
CKDPPacketQueue::PacketPtr CKDPPacketQueue::TakePacket(CVTQueueItem& item) {
    std::unique_ptr<Holder> holder(static_cast<Holder*>(item.TakePayload()));
    return holder ? std::move(*holder) : nullptr;
}

void CKDPPacketQueue::OnDiscard(CVTQueueItem& item) {
    // Releasing the item's reference deletes the packet when no one else holds it.
    TakePacket(item);
}

std::uint32_t CKDPPacketQueue::AddPacket(PacketPtr packet, std::uint16_t type,
                                         std::int32_t priority) {
    try {
        auto item = std::make_unique<CVTQueueItem>(type, priority);
        // An empty pointer leaves the payload unset, which is how jobs that are only a type and a
        // priority are queued.
        if (packet) item->SetPayload(new Holder(std::move(packet)), true);
        return Insert(std::move(item));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

std::uint32_t CKDPPacketQueue::AddPacketUnique(PacketPtr packet, std::uint16_t type,
                                               std::int32_t priority) {
    ItemPtr replaced;
    std::uint32_t id;
    {
        // One step for other senders: nobody adds the same request in between.
        CVTLock guard(QueueLock());
        if (packet) {
            const CKDPBinPacket& wanted = *packet;
            // The search must come before the move into AddPacket below, because the predicate
            // reads the new packet through `wanted`.
            replaced = Unlink([&](const CVTQueueItem& item) {
                const CKDPBinPacket* waiting = PacketOf(item);
                return waiting != nullptr && wanted.IsSameRequest(*waiting);
            });
        }
        id = AddPacket(std::move(packet), type, priority);
    }
    // Discarding may delete the replaced packet, so it waits until the queue lock is released.
    Discard(std::move(replaced));
    return id;
}

std::uint32_t CKDPPacketQueue::AddPacketCopy(CKDPBinPacket& packet, std::uint16_t type,
                                             std::int32_t priority) {
    std::unique_ptr<CKDPBinPacket> copy = packet.Clone();
    if (!copy) return 0;
    return AddPacket(std::move(copy), type, priority);
}

CKDPPacketQueue::PacketPtr CKDPPacketQueue::ProcessOne() {
    ItemPtr item = PopHead();
    return item ? TakePacket(*item) : nullptr;
}

bool CKDPPacketQueue::RemoveById(std::uint32_t id) {
    ItemPtr item = Unlink([id](const CVTQueueItem& candidate) { return candidate.GetId() == id; });
    if (!item) return false;
    Discard(std::move(item));
    return true;
}

std::size_t CKDPPacketQueue::RemoveByType(std::uint16_t type) {
    std::vector<ItemPtr> taken =
        UnlinkAll([type](const CVTQueueItem& candidate) { return candidate.GetType() == type; });
    // Counted before the vector is moved into DiscardAll.
    const std::size_t count = taken.size();
    DiscardAll(std::move(taken));
    return count;
}

// Jobs without a packet are passed over, so `match` can rely on a real packet. The item itself is
// destroyed here without passing through Discard.
CKDPPacketQueue::PacketPtr CKDPPacketQueue::TakeFirst(
    const std::function<bool(const CKDPBinPacket&)>& match) {
    ItemPtr item = Unlink([&](const CVTQueueItem& candidate) {
        const CKDPBinPacket* waiting = PacketOf(candidate);
        return waiting != nullptr && match(*waiting);
    });
    return item ? TakePacket(*item) : nullptr;
}

CKDPPacketQueue::PacketPtr CKDPPacketQueue::TakeFirstOfType(
    std::uint16_t type, const std::function<bool(const CKDPBinPacket&)>& match) {
    ItemPtr item = Unlink([&](const CVTQueueItem& candidate) {
        const CKDPBinPacket* waiting = PacketOf(candidate);
        // The type is tested first, so `match` is not called for packets of other job types.
        return candidate.GetType() == type && waiting != nullptr && match(*waiting);
    });
    return item ? TakePacket(*item) : nullptr;
}

// The waiting packet is the one asked here, the reverse of AddPacketUnique, where the new packet
// is asked about the waiting one. The reference taken out is dropped on return.
bool CKDPPacketQueue::RemoveEqual(const CKDPBinPacket& packet) {
    PacketPtr removed =
        TakeFirst([&](const CKDPBinPacket& waiting) { return waiting.IsSameRequest(packet); });
    return removed != nullptr;
}

CKDPPacketQueue::PacketPtr CKDPPacketQueue::TakeReplyTarget(const CKDPBinPacket& received) {
    return TakeFirst([&](const CKDPBinPacket& waiting) { return received.Answers(waiting); });
}

CKDPPacketQueue::PacketPtr CKDPPacketQueue::TakeByAddress(
    std::uint8_t deviceType, std::uint8_t deviceId, std::uint16_t command, std::uint32_t group,
    std::uint8_t channel, std::uint16_t value, std::uint32_t argument0, bool request) {
    // The tests narrow in order: device and command, then direction (request or setting), then
    // whatever identifies this kind of command.
    return TakeFirst([&](const CKDPBinPacket& waiting) {
        if (waiting.GetDeviceType() != deviceType || waiting.GetDeviceId() != deviceId ||
            waiting.GetCommand() != command) {
            return false;
        }
        bool sameAddress = waiting.GetChannel() == channel &&
                           CKDPBinPacket::GroupsMatch(waiting.GetGroup(), group);
        if (waiting.IsRequest() != request) {
            // A waiting block write is what a wanted block read of the same address finds.
            return command == cmd::PUTGET && request && sameAddress;
        }
        // Without an address word, group and channel say nothing, so some commands are told apart
        // by their first argument and the default accepts command and device alone.
        if (!waiting.IsAddressed()) {
            switch (command) {
                case cmd::MTRX:
                case cmd::PHONEBOOKADD:
                case cmd::PHONEBOOKDEL:
                    return waiting.GetArg(0) == argument0;
                case cmd::CAMPRESETSET2:
                    // Compares just the upper half of the argument: for 0x00050001 the waiting
                    // packet needs 5 there, and the low 0001 is ignored.
                    return waiting.GetArgHigh(0) == (argument0 >> 16);
                case cmd::LVLREPORTEN:
                    return false;
                default:
                    return true;
            }
        }
        if (!sameAddress) return false;
        switch (command) {
            case cmd::PUTGET:
                // For block transfers in the same direction the value word must match too, so
                // another block of the same address stays queued.
                return waiting.GetValue() == value;
            case cmd::LVL:
            case cmd::LVLREPORT:
            case cmd::DIAL:
                // These commands are not taken by address, even when everything compared so far
                // agrees.
                return false;
            default:
                return true;
        }
    });
}

// Here the waiting packet plays the answer, the opposite direction to TakeReplyTarget.
bool CKDPPacketQueue::Contains(const CKDPBinPacket& packet) {
    return CVTQueue::Contains([&](const CVTQueueItem& item) {
        const CKDPBinPacket* waiting = PacketOf(item);
        return waiting != nullptr && waiting->Answers(packet);
    });
}

std::uint32_t CKDPPacketQueue::Reprioritise(int objectType, std::uint8_t deviceId, int group,
                                            int channel, int page, std::int32_t priority) {
    if (group <= 0 || channel <= 0) return 0;
    std::uint8_t deviceType = CKDPBinPacket::ObjectTypeToDeviceType(objectType);
    std::vector<ItemPtr> moved = UnlinkAll([&](const CVTQueueItem& item) {
        const CKDPBinPacket* packet = PacketOf(item);
        // Jobs already at the wanted priority stay where they are and do not count as moved.
        if (packet == nullptr || item.GetPriority() == priority) return false;
        if (packet->GetDeviceId() != deviceId || packet->GetDeviceType() != deviceType) {
            return false;
        }
        // Unaddressed packets of the device move along, whatever group and channel were asked for.
        if (!packet->IsAddressed()) return true;
        if (!CKDPBinPacket::ChannelsMatch(packet->GetChannel(),
                                          static_cast<std::uint8_t>(channel)) ||
            !CKDPBinPacket::GroupsMatch(packet->GetGroup(), static_cast<std::uint32_t>(group))) {
            return false;
        }
        // A page of 0 or less moves the filters of every page; page 2 moves just those FILTER
        // packets whose high value byte is 2. Other commands ignore the page.
        return packet->GetCommand() != cmd::FILTER || page <= 0 || packet->GetValueHigh() == page;
    });
    std::uint32_t last = 0;
    for (ItemPtr& item : moved) {
        // The priority is changed while the item is out of the queue, and Insert then places it
        // anew. Until then the item is missing from the queue for other threads.
        item->SetPriority(priority);
        last = Insert(std::move(item));
    }
    return last;
}

}  // namespace kdp
