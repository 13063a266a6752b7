#pragma once

#include <cstdint>

#include "server/blocks/TChannelBlock.h"
#include "server/blocks/VirtualRefSettings.h"

// A virtual reference of a Q45 (group 20, channels 1 and 2): a reference signal for the
// echo canceller with its label, the output whose level it tracks and the two echo
// reference switches, which live beside the record and never go into documents.
class CCOMTANDUVirtualRef : public TANDUServeLib::ITANDUVirtualRef::RowMembers<
                                TChannelBlock<CCOMTANDUVirtualRef, TANDUServeLib::ITANDUVirtualRef,
                                              TANDUServeLib::CLSID_TANDUVirtualRef>> {
  public:
    static constexpr const char* kTypeName = "Virtual Reference";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUVirtualRef;
    static constexpr std::uint32_t kGroup = 20;
    static constexpr const char* kInvalidText = blocks::kInvalidReferenceObject;
    // Every send is raised at once: the echo references are held outside the record,
    // so no record brings them back. A meter type the block lacks is named as such.
    static constexpr blocks::ChannelRoad kRoad{.eventAfterSend = true, .meterTypeFirst = true};
    static const rows::PropertyTable& Properties();
    static std::span<const blocks::OwnCommand<CCOMTANDUVirtualRef>> OwnCommands();

    CCOMTANDUVirtualRef();

    // ---- ITANDUVirtualRef ----
    HRESULT get_AECRef(EOnOffToggle* value) override;
    HRESULT put_AECRef(EOnOffToggle value) override;
    HRESULT get_AECRef2(EOnOffToggle* value) override;
    HRESULT put_AECRef2(EOnOffToggle value) override;

    // ---- what the unit calls ----
    void SetChannel(int channel);
    HRESULT GetMeterStatus(EMeterType type, EOnOffToggle* value) {
        return GetMeterStatusMember(type, value);
    }
    HRESULT PutMeterStatus(EMeterType type, EOnOffToggle value) {
        return PutMeterStatusMember(type, value);
    }

    // ---- the base's operations ----
    void SetDefaults() override;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

  private:
    friend TChannelBlock;
    HRESULT PutReference(std::int32_t& member, EOnOffToggle value, EPropertyOrd ordinal);
    // An echo reference from the unit's report: the change raised and marked.
    bool TakeReference(std::int32_t& member, EPropertyOrd ordinal, std::uint32_t word);
    bool TakeAecRef(kdp::CKDPBinPacket& packet);
    bool TakeAecRef2(kdp::CKDPBinPacket& packet);
    PacketPtr NewPropertyPacket(EPropertyOrd ordinal, bool& known);

    std::int32_t aecRef_ = 0;
    std::int32_t aecRef2_ = 0;
};
