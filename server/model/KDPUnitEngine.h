#pragma once

#include <memory>

#include "server/core/kdp/KDPProtocol.h"
#include "server/model/UnitEngine.h"

// The unit's engine on a real connection: CKDPProtocol with the unit as its callback.
class KDPUnitEngine : public IUnitEngine {
  public:
    explicit KDPUnitEngine(kdp::CKDPProtocolCallback* unit)
        : protocol_(std::make_unique<kdp::CKDPProtocol>(unit)) {}
    // A unit may be let go of inside one of the engine's callbacks: the engine then
    // goes on a thread of its own.
    ~KDPUnitEngine() override { kdp::CKDPProtocol::Dispose(std::move(protocol_)); }
    KDPUnitEngine(const KDPUnitEngine&) = delete;
    KDPUnitEngine& operator=(const KDPUnitEngine&) = delete;

    int Connect(int connectionType, std::string_view connection) override {
        return protocol_->Connect(connectionType, connection);
    }
    int Disconnect() override { return protocol_->Disconnect(); }
    void SetConnectionString(std::string_view connection) override {
        protocol_->SetConnectionString(connection);
    }
    void MarkLost() override { protocol_->MarkLost(); }
    bool HasComm() const override { return protocol_->HasComm(); }
    int SendKDP(PacketPtr packet, std::int32_t priority) override {
        return protocol_->SendKDP(std::move(packet), priority);
    }
    void Detach() override { protocol_->Detach(); }
    bool IsEngineThread() const override { return protocol_->IsOwnThread(); }

  private:
    std::unique_ptr<kdp::CKDPProtocol> protocol_;
};
