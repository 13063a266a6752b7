#pragma once

#include <cstdint>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TTANDUBlock.h"
#include "server/blocks/UsbOutSettings.h"

// The audio a unit sends to a computer over USB: gain, mute and NOM mode, with meters
// (group 28, channel 1).
class CCOMTANDUUsbOut : public TTANDUBlock<CCOMTANDUUsbOut, TANDUServeLib::ITANDUUsbOut,
                                           TANDUServeLib::CLSID_TANDUUsbOut> {
  public:
    static constexpr const char* kTypeName = "Usb Out";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUUsbOut;
    static constexpr std::uint32_t kGroup = 28;
    // Empty PUTGET replies asked again in a row before the block gives up.
    static constexpr int kMaxEmptyReplies = 3;
    static const blocks::PropertyTable& Properties();

    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    CCOMTANDUUsbOut();

    // ---- ITANDUChannel ----
    HRESULT get_Name(UString* value) override { return GetTextRow(1, value); }
    HRESULT put_Name(const UString& value) override { return PutTextRow(1, value); }
    HRESULT get_Channel(std::int16_t* value) override;
    HRESULT get_Gain(float* value) override { return GetRow(3, value); }
    HRESULT put_Gain(float value) override;
    HRESULT get_MeterStatus(EMeterType type, EOnOffToggle* value) override;
    HRESULT put_MeterStatus(EMeterType type, EOnOffToggle value) override;
    HRESULT get_Mute(EOnOffToggle* value) override { return GetRow(5, value); }
    HRESULT put_Mute(EOnOffToggle value) override { return PutRow(5, value); }

    // ---- ITANDUUsbOut ----
    HRESULT get_NOM(std::int16_t* value) override { return GetRow(16, value); }
    HRESULT put_NOM(std::int16_t value) override { return PutRow(16, value); }

    // ---- what the unit calls ----
    void SetChannel(int channel);
    int Channel();
    void SetUnitType(int objectType);
    PacketPtr BuildPutGetPacket();
    int MeterUsageCount();

    // ---- the base's operations ----
    void SetDefaults() override;
    void FireDataChanged(EPropertyOrd ordinal, int direct) override;
    using TTANDUBlock::FireDataChanged;
    void RequestFromUnit(int flag) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    bool SendPacket(const PacketPtr& packet, int priority) override;

  protected:
    std::uint8_t DeviceType() override { return blocks::DeviceTypeOfUnit(unitType_); }
    int DefaultChannel() override { return channel_; }

  private:
    void HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed);

    int channel_ = 0;
    int unitType_ = 0;
    blocks::MeterUsage meters_;
    std::int16_t gainStep_ = 0;
    int emptyReplies_ = 0;
    bool askingAgain_ = false;
};
