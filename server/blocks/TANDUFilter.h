#pragma once

#include <cstdint>

#include "server/blocks/FilterSettings.h"
#include "server/blocks/TTANDUBlock.h"

// One equaliser node of a microphone (group 3, nodes 1-3) or a processing block
// (group 5, nodes 1-4). Its owner creates, addresses and feeds it; it sends FILTER
// and FILTSEL for single changes. The record's ranges for the owner's group bound
// every put.
class CCOMTANDUFilter
    : public TANDUServeLib::ITANDUFilter::RowMembers<TTANDUBlock<
          CCOMTANDUFilter, TANDUServeLib::ITANDUFilter, TANDUServeLib::CLSID_TANDUFilter>> {
  public:
    static constexpr const char* kTypeName = "TANDUFilter";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUFilter;
    static const rows::PropertyTable& Properties();

    using EFilterType = TANDUServeLib::EFilterType;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;

    // ---- ITANDUFilter ----
    HRESULT get_Node(std::int16_t* value) override;
    HRESULT put_Type(EFilterType value) override;
    HRESULT put_GainSlope(float value) override;
    HRESULT get_Bypass(EOnOffToggle* value) override;
    HRESULT put_Bypass(EOnOffToggle value) override;
    HRESULT SetAll(EFilterType type, float frequency, float gainSlope, float bandwidth) override;

    // ---- what the owner calls ----
    void SetNode(int node);
    int Node();
    void SetOwnerGroup(std::uint32_t group);
    // The record in network order, for the owner's PUTGET data block.
    void GetPacketRecord(std::uint8_t* out);
    // A record from the unit (host order): taken whole when valid for the owner's
    // group and different; an invalid one is ignored.
    void SetFromRecord(const std::uint8_t* record);
    void EnableModeDefaults(bool flag);
    void SetModeDefaults();
    std::uint8_t Bypass();

    // ---- the base's operations ----
    void SetDefaults() override;
    void RequestFromUnit(int ordinal) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    bool SendPacket(const PacketPtr& packet, int priority) override;
    std::int32_t PrioritizePending(int reserved1, int reserved2, int group, int channel, int subKey,
                                   int mark) override;
    using TTANDUBlock::PrioritizePending;

  protected:
    std::uint8_t DeviceType() override;
    std::int32_t SerializeExtra(int operation, int mode, std::uint8_t*& cursor,
                                std::int32_t& remaining) override;

  private:
    PacketPtr NewFilterPacket();
    PacketPtr NewFiltSelPacket();
    void SetBypassLocked(std::uint8_t bypass);

    std::uint8_t bypass_ = 0;
    int node_ = 1;
    std::uint32_t ownerGroup_ = 0;
    std::uint8_t modeDefaults_ = 0;
};
