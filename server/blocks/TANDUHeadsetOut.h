#pragma once

#include <cstddef>
#include <cstdint>

#include "server/blocks/HeadsetOutSettings.h"
#include "server/blocks/THeadsetBlock.h"

// The audio a unit sends out to a telephone headset port: label, gain, mute and NOM
// mode, with input and post-gain meters (group 26, channel 1; Q45 units only). Only a
// report that changes a value raises its event.
class CCOMTANDUHeadsetOut
    : public THeadsetBlock<CCOMTANDUHeadsetOut, TANDUServeLib::ITANDUHeadsetOut,
                           TANDUServeLib::CLSID_TANDUHeadsetOut> {
  public:
    static constexpr const char* kTypeName = "Headset Out";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUHeadsetOut;
    static constexpr std::uint32_t kGroup = 26;
    // A meter type the block lacks is refused in the outputs' own spelling.
    static constexpr blocks::ChannelRoad kRoad{.meterTypeText = blocks::kOutvalidMeterType};
    static constexpr std::size_t kSize = kHeadsetOutSettingsSize;
    static constexpr const char* kInvalidText = blocks::kInvalidHeadsetOutObject;
    static const rows::PropertyTable& Properties();

    static void InitSettings(std::uint8_t* record) { InitHeadsetOutSettings(record); }
    static void SwapSettings(std::uint8_t* record) { SwapHeadsetOutSettings(record); }
};
