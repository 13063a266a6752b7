#pragma once

#include <cstdint>
#include <string>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TTANDUBlock.h"
#include "server/blocks/UsbInSettings.h"

// The audio a unit receives from a computer over USB, with the call the computer's
// telephone client holds through it: gain, mute, meters, the call line, dialing,
// redial, speed dial and the ring indication (group 29, channel 1).
class CCOMTANDUUsbIn : public TTANDUBlock<CCOMTANDUUsbIn, TANDUServeLib::ITANDUUsbIn,
                                          TANDUServeLib::CLSID_TANDUUsbIn> {
  public:
    static constexpr const char* kTypeName = "Usb In";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUUsbIn;
    static constexpr std::uint32_t kGroup = 29;
    // Empty PUTGET replies asked again in a row before the block gives up.
    static constexpr int kMaxEmptyReplies = 3;
    static const blocks::PropertyTable& Properties();

    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    CCOMTANDUUsbIn();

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

    // ---- ITANDUUsbIn ----
    HRESULT get_TelcoEnable(EOnOffToggle* value) override { return GetRow(40, value); }
    HRESULT put_TelcoEnable(EOnOffToggle value) override;
    HRESULT get_LastNumber(UString* value) override { return GetTextRow(41, value); }
    HRESULT get_RingCycle(TANDUServeLib::ERingCycle* value) override;
    HRESULT Dial(const UString& dialVal) override;
    HRESULT SpeedDial(std::int16_t index) override;
    HRESULT ReDial() override;

    // ---- what the unit calls ----
    void SetChannel(int channel);
    int Channel();
    PacketPtr BuildPutGetPacket();
    int MeterUsageCount();
    // What Dial and the unit's dial echo left to send; the speed-dial index.
    std::string DialBuffer();
    int SpeedDialIndex();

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
    void HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed);
    void HandleDialEcho(const kdp::CKDPBinPacket& packet);

    int channel_ = 0;
    blocks::MeterUsage meters_;
    std::uint8_t ringCycle_ = 0;
    std::string dialBuffer_;
    std::int16_t speedDial_ = 1;
    bool newCall_ = false;
    std::int16_t gainStep_ = 0;
    int emptyReplies_ = 0;
    bool askingAgain_ = false;
};
