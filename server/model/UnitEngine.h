#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPProtocolCallback.h"

// What a unit asks of the protocol engine of its connection. The server's units use
// KDPUnitEngine (the real CKDPProtocol); unit tests put a recording engine in its place.
class IUnitEngine {
  public:
    using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;
    virtual ~IUnitEngine() = default;

    virtual int Connect(int connectionType, std::string_view connection) = 0;
    virtual int Disconnect() = 0;
    virtual void SetConnectionString(std::string_view connection) = 0;
    virtual void MarkLost() = 0;
    virtual bool HasComm() const = 0;
    // 1 when queued, 0 when refused.
    virtual int SendKDP(PacketPtr packet, std::int32_t priority) = 0;
    // No callback reaches the unit once this returns.
    virtual void Detach() = 0;
    // True on one of the engine's own threads (inside its callbacks), where a close
    // asked for cannot run while the caller waits for it.
    virtual bool IsEngineThread() const { return false; }
};
