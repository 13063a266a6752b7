#pragma once

#include <cstdint>

#include "platform/text/UString.h"

// One model of the hardware database with the speakerphone settings that suit it.
// The value fields carry the names of their attributes in the file.
struct AHardwareRecord {
    platform::UString type;          // Name of the enclosing HardwareType
    platform::UString manufacturer;  // Name of the enclosing Manufacturer
    platform::UString model;         // Name of the Model

    std::int32_t DeviceType = 0;
    std::int32_t ConnectionType = 0;
    bool LineEcho = false;
    std::int32_t InputGain = 0;   // slider position 0 to 15
    std::int32_t OutputGain = 0;  // slider position 0 to 15
    bool VideoMode = false;
    bool USBMix = false;
    bool MyDevices = false;
    bool CoreItem = false;  // came with the file: cannot be deleted
    std::int32_t MicrophoneLevel = 0;
    std::int32_t SpeakerLevel = 0;
    bool UseExternalSpeaker = false;
    bool MicrophoneMute = false;
    bool SpeakerMute = false;
    std::int32_t VantorelModes = 0;

    friend bool operator==(const AHardwareRecord&, const AHardwareRecord&) = default;
};
