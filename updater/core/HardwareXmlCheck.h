#pragma once

#include <string_view>

namespace updater {

// What a look at the raw bytes of a hardware.xml tells before it is read.
struct HardwareXmlCheck {
    // Well-formed XML (the lenient parser alone lets a duplicate attribute, a second
    // document element, text outside it, broken UTF-8, characters XML forbids and
    // references to undefined entities pass) holding no element deeper than a Model.
    bool readable = false;
    // Its lines end in CR LF: a save keeps them so.
    bool crLf = false;
};

HardwareXmlCheck CheckHardwareXml(std::string_view bytes);

// How deep elements may lie: HardwareList, HardwareType, Manufacturer, Model.
inline constexpr int kHardwareXmlDepth = 4;

}  // namespace updater
