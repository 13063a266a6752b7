#pragma once

#include <array>
#include <cstdint>

#include "updater/core/AHardwareRecord.h"

namespace updater {

// One of the fifteen value attributes of a Model element and the record field it
// fills: exactly one of the two field pointers is set.
struct HardwareAttribute {
    const char* name;
    std::int32_t AHardwareRecord::*integer;
    bool AHardwareRecord::*boolean;
};

// In the order the updater writes them after Name.
inline constexpr std::array<HardwareAttribute, 15> kHardwareAttributes = {{
    {"DeviceType", &AHardwareRecord::DeviceType, nullptr},
    {"ConnectionType", &AHardwareRecord::ConnectionType, nullptr},
    {"LineEcho", nullptr, &AHardwareRecord::LineEcho},
    {"InputGain", &AHardwareRecord::InputGain, nullptr},
    {"OutputGain", &AHardwareRecord::OutputGain, nullptr},
    {"VideoMode", nullptr, &AHardwareRecord::VideoMode},
    {"USBMix", nullptr, &AHardwareRecord::USBMix},
    {"MyDevices", nullptr, &AHardwareRecord::MyDevices},
    {"CoreItem", nullptr, &AHardwareRecord::CoreItem},
    {"MicrophoneLevel", &AHardwareRecord::MicrophoneLevel, nullptr},
    {"SpeakerLevel", &AHardwareRecord::SpeakerLevel, nullptr},
    {"UseExternalSpeaker", nullptr, &AHardwareRecord::UseExternalSpeaker},
    {"MicrophoneMute", nullptr, &AHardwareRecord::MicrophoneMute},
    {"SpeakerMute", nullptr, &AHardwareRecord::SpeakerMute},
    {"VantorelModes", &AHardwareRecord::VantorelModes, nullptr},
}};

}  // namespace updater
