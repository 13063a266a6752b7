/*
 * Maps unit object types to device types and builds the channel and group text for reports.
 */
#include "server/blocks/BlockNumbering.h"

#include "server/core/kdp/KDPTextPacket.h"

namespace blocks {

std::uint8_t DeviceTypeOfUnit(int objectType) {
    switch (objectType) {
        case kUnitQ47:
            return kDeviceQ47;
        case kUnitQ45:
            return kDeviceQ45;
        case kUnitNimbra:
            return kDeviceNimbra;
        default:
            return 0;
    }
}

// Relies on 0 not being a device type: 13 maps to 20 and is a unit, 7 maps to 0 and is not.
bool IsUnitType(int objectType) {
    return DeviceTypeOfUnit(objectType) != 0;
}

std::string GroupLetter(std::uint32_t group) {
    return std::string(1, kdp::CKDPTextPacket::GroupLetter(group));
}

std::string ChannelGroupText(int channel, std::uint32_t group) {
    std::string text;
    // Channel 2 of group 3 gives "Channel:2 Group:M ", channel 0 just "Group:M ".
    if (channel != 0) text += "Channel:" + std::to_string(channel) + " ";
    text += "Group:" + GroupLetter(group) + " ";
    return text;
}

}  // namespace blocks
