#pragma once

#include <cstddef>
#include <cstdint>

#include "server/blocks/HeadsetInSettings.h"
#include "server/blocks/THeadsetBlock.h"

// The audio a unit takes in from a telephone headset port: label, gain, mute, level
// control and the echo canceller and non-linear processor of that path, with input
// and post-gain meters (group 27, channel 1; Q45 units only). Every send raises its
// ordinal at once, and every report of the unit raises its event, changed or not.
class CCOMTANDUHeadsetIn : public THeadsetBlock<CCOMTANDUHeadsetIn, TANDUServeLib::ITANDUHeadsetIn,
                                                TANDUServeLib::CLSID_TANDUHeadsetIn> {
  public:
    static constexpr const char* kTypeName = "Headset In";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUHeadsetIn;
    static constexpr std::uint32_t kGroup = 27;
    static constexpr std::size_t kSize = kHeadsetInSettingsSize;
    static constexpr const char* kInvalidText = blocks::kInvalidHeadsetInObject;
    // It carries the telephone line's switches (level control, echo canceller, non-linear
    // processor) and raises their sends as the telephone receive block does; its reports
    // are raised to its clients changed or not, which the unit need not hear.
    static constexpr blocks::ChannelRoad kRoad{.eventAfterSend = true, .noticeOnByteChange = true};
    static const rows::PropertyTable& Properties();

    static void InitSettings(std::uint8_t* record) { InitHeadsetInSettings(record); }
    static void SwapSettings(std::uint8_t* record) { SwapHeadsetInSettings(record); }
};
