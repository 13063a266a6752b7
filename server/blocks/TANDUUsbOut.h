#pragma once

#include <cstdint>

#include "server/blocks/TChannelBlock.h"
#include "server/blocks/UsbOutSettings.h"

// The audio a unit sends to a computer over USB: gain, mute and NOM mode, with meters
// (group 28, channel 1).
class CCOMTANDUUsbOut : public TChannelMembers<CCOMTANDUUsbOut, TANDUServeLib::ITANDUUsbOut,
                                               TANDUServeLib::CLSID_TANDUUsbOut> {
  public:
    static constexpr const char* kTypeName = "Usb Out";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUUsbOut;
    static constexpr std::uint32_t kGroup = 28;
    // A meter type the block lacks is named first, in the outputs' own spelling.
    static constexpr blocks::ChannelRoad kRoad{.meterTypeText = blocks::kOutvalidMeterType,
                                               .meterTypeFirst = true};
    static constexpr const char* kInvalidText = blocks::kInvalidUsbOutObject;
    static const rows::PropertyTable& Properties();

    CCOMTANDUUsbOut();

    // ---- ITANDUChannel ----
    HRESULT put_Gain(float value) override {
        return PutGainStep(TANDUServeLib::ITANDUUsbOut::Dispid::Gain, value);
    }

    // ---- what the unit calls ----
    void SetChannel(int channel);

    // ---- the base's operations ----
    void SetDefaults() override;

  private:
    friend TChannelBlock;
    PacketPtr NewPropertyPacket(EPropertyOrd ordinal, bool& known);
};
