#pragma once

#include "server/core/kdp/KDPProtocol.h"
#include "server/model/UnitEngine.h"

// The unit's engine on a real connection: CKDPProtocol with the unit as its callback.
class KDPUnitEngine : public IUnitEngine {
  public:
    explicit KDPUnitEngine(kdp::CKDPProtocolCallback* unit) : protocol_(unit) {}

    int Connect(int connectionType, std::string_view connection) override {
        return protocol_.Connect(connectionType, connection);
    }
    int Disconnect() override { return protocol_.Disconnect(); }
    void SetConnectionString(std::string_view connection) override {
        protocol_.SetConnectionString(connection);
    }
    void MarkLost() override { protocol_.MarkLost(); }
    bool HasComm() const override { return protocol_.HasComm(); }
    int SendKDP(PacketPtr packet, std::int32_t priority) override {
        return protocol_.SendKDP(std::move(packet), priority);
    }
    void Detach() override { protocol_.Detach(); }

  private:
    kdp::CKDPProtocol protocol_;
};
