#pragma once

#include <cstdint>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TTANDUBlock.h"
#include "server/blocks/VirtualRefSettings.h"

// A virtual reference of a Q45 (group 20, channels 1 and 2): a reference signal for the
// echo canceller with its label, the output whose level it tracks and the two echo
// reference switches, which live beside the record and never go into documents.
class CCOMTANDUVirtualRef : public TTANDUBlock<CCOMTANDUVirtualRef, TANDUServeLib::ITANDUVirtualRef,
                                               TANDUServeLib::CLSID_TANDUVirtualRef> {
  public:
    static constexpr const char* kTypeName = "Virtual Reference";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUVirtualRef;
    static constexpr std::uint32_t kGroup = 20;
    // Empty PUTGET replies asked again in a row before the block gives up.
    static constexpr int kMaxEmptyReplies = 3;
    static const blocks::PropertyTable& Properties();

    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    CCOMTANDUVirtualRef();

    // ---- ITANDUVirtualRef ----
    HRESULT get_Name(UString* value) override { return GetTextRow(1, value); }
    HRESULT put_Name(const UString& value) override { return PutTextRow(1, value); }
    HRESULT get_TrackingOutput(std::int16_t* value) override { return GetRow(2, value); }
    HRESULT put_TrackingOutput(std::int16_t value) override { return PutRow(2, value); }
    HRESULT get_AECRef(EOnOffToggle* value) override;
    HRESULT put_AECRef(EOnOffToggle value) override;
    HRESULT get_AECRef2(EOnOffToggle* value) override;
    HRESULT put_AECRef2(EOnOffToggle value) override;

    // ---- what the unit calls ----
    void SetChannel(int channel);
    int Channel();
    PacketPtr BuildPutGetPacket();
    HRESULT GetMeterStatus(EMeterType type, EOnOffToggle* value);
    HRESULT PutMeterStatus(EMeterType type, EOnOffToggle value);
    int MeterUsageCount();

    // ---- the base's operations ----
    bool IsDataValid() override;
    void SetDefaults() override;
    void FireDataChanged(EPropertyOrd ordinal, int direct) override;
    using TTANDUBlock::FireDataChanged;
    void RequestFromUnit(int flag) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    bool SendPacket(const PacketPtr& packet, int priority) override;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

  protected:
    int DefaultChannel() override { return channel_; }

  private:
    HRESULT PutReference(std::int32_t& member, EOnOffToggle value, EPropertyOrd ordinal);
    // An echo reference from the unit's report; true when it changed.
    static bool TakeReference(std::int32_t& member, std::uint32_t word);
    void HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed);

    int channel_ = 0;
    std::int32_t aecRef_ = 0;
    std::int32_t aecRef2_ = 0;
    blocks::MeterUsage meters_;
    int emptyReplies_ = 0;
    bool askingAgain_ = false;
};
