/*
 * Turns the text of a drop target into a channel group and number, then decides from that pair
 * whether a device tag may land there and how "Clear Device" appears. TargetChannelOf is the base:
 * CanDropDevice and ClearDeviceChannel call it first and add the unit type's conditions. A target
 * it can't place comes back as a default DeviceChannel, so the group comparisons after it simply
 * fail. No function keeps state between calls.
 */
#include "program/devices/DeviceDropRules.h"

#include <array>

#include "idl/TANDUServeLib.h"

namespace devices {

using namespace TANDUServeLib;

namespace {

struct NamedTarget {
    std::string_view name;
    int group;
    int channel;
};
// LineBoth and RecordBoth are left out because one entry holds one channel; CanDropDevice tests
// for them by name.
constexpr std::array<NamedTarget, 4> kQ47Halves = {{
    {"LineInput", GRP_LINE_INPUT, 2},
    {"LineOutput", GRP_OUTPUT, 2},
    {"RecordInput", GRP_LINE_INPUT, 1},
    {"RecordOutput", GRP_OUTPUT, 1},
}};

// "MicA1" ... "MicC3": microphones 1 to 9 of the three pods.
int Q47MicNumber(std::string_view target) {
    if (target.size() != 5 || target.substr(0, 3) != "Mic") return 0;
    const char pod = target[3];
    const char index = target[4];
    if (pod < 'A' || pod > 'C' || index < '1' || index > '3') return 0;
    // MicB2 gives 1 * 3 + 2 = 5, MicC3 gives 2 * 3 + 3 = 9.
    return (pod - 'A') * 3 + (index - '0');
}

// A Q45 code: a group letter and one or two decimal digits.
DeviceChannel Q45Channel(std::string_view code) {
    // At most two digits remain after the letter, so the number can't pass 99.
    if (code.size() < 2 || code.size() > 3) return {};
    int number = 0;
    for (char c : code.substr(1)) {
        if (c < '0' || c > '9') return {};
        number = number * 10 + (c - '0');
    }
    // "M0" and "M00" are all digits, but channels count from 1.
    if (number == 0) return {};
    switch (code[0]) {
        case 'M':
            return {GRP_MIC, number};
        case 'L':
            return {GRP_LINE_INPUT, number};
        case 'O':
            return {GRP_OUTPUT, number};
        default:
            return {};
    }
}

bool IsMicTag(std::string_view tag) {
    return tag == "MIC" || tag == "PTTMIC";
}

}  // namespace

DeviceChannel TargetChannelOf(int unitType, std::string_view target) {
    if (unitType == kUnitTypeQ45) return Q45Channel(target);
    if (unitType != kUnitTypeQ47) return {};
    for (const NamedTarget& half : kQ47Halves) {
        if (half.name == target) return {half.group, half.channel};
    }
    const int mic = Q47MicNumber(target);
    if (mic != 0) return {GRP_MIC, mic};
    return {};
}

bool IsLineLevelTag(std::string_view tag) {
    return tag == "VCODEC" || tag == "SCARD" || tag == "VCR";
}

bool CanDropDevice(int unitType, std::string_view tag, std::string_view target, bool m4xPresent) {
    const bool pair = target == "LineBoth" || target == "RecordBoth";
    const DeviceChannel channel = TargetChannelOf(unitType, target);
    if (IsLineLevelTag(tag)) {
        // Needs its own test, since a pair has no channel for the group check below.
        if (unitType == kUnitTypeQ47 && pair) return true;
        return channel.group == GRP_LINE_INPUT || channel.group == GRP_OUTPUT;
    }
    if (tag == "AMP") return channel.group == GRP_OUTPUT;
    if (IsMicTag(tag)) {
        if (channel.group != GRP_MIC) return false;
        // On a Q45, M8 passes either way and M9 needs the expansion; other unit types skip this
        // limit.
        return unitType != kUnitTypeQ45 || channel.channel <= kQ45BaseMics || m4xPresent;
    }
    return false;
}

DeviceChannel ClearDeviceChannel(int unitType, std::string_view target, bool m4xPresent) {
    const DeviceChannel channel = TargetChannelOf(unitType, target);
    if (unitType == kUnitTypeQ45 && channel.group == GRP_MIC && channel.channel > kQ45BaseMics &&
        !m4xPresent) {
        return {};
    }
    return channel;
}

ClearDeviceState ClearDeviceStateOf(const DeviceChannel& channel, bool channelHasDevice) {
    if (!channel.valid()) return ClearDeviceState::Hidden;
    return channelHasDevice ? ClearDeviceState::Enabled : ClearDeviceState::Disabled;
}

}  // namespace devices
