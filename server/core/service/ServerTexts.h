#pragma once

#include <cstdint>
#include <string>

class CResourceFile;

// The texts and the device-type mask the server takes from its resource library,
// each with its built-in value for when the library or the string is missing.
struct ServerTexts {
    std::string notice;
    std::string title = "Orvanta Protocol Server";
    std::string consoleName = "Console";
    std::string modelName19 = "OrvantaM7X";
    std::string modelName20 = "OrvantaM9X";
    std::string modelName21 = "OrvantaNIMBRA";
    std::uint32_t deviceTypeMask = 0x380000;  // device types 19, 20 and 21

    static ServerTexts load(const CResourceFile& resources);

    // Whether units of protocol device type `deviceType` are accepted.
    bool acceptsDeviceType(int deviceType) const;
    // The model name used in default connection names, empty for other types.
    const std::string& modelName(int deviceType) const;
};
