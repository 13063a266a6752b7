#pragma once

#include <string>
#include <string_view>

#include "program/data/DeviceTypes.h"

// What may be dropped where on the system view, and which channel a target stands
// for. No Qt: targets and tags are the movie's texts.
namespace devices {

// One definition of the tags and codes, shared with the device tables.
using data::DeviceCodeToTag;
using data::DeviceTagToCode;

constexpr int kUnitTypeQ47 = 2;
constexpr int kUnitTypeQ45 = 13;

// A channel of the unit by its group (the EGroup value) and number; group 0 for none.
struct DeviceChannel {
    int group = 0;
    int channel = 0;
    bool valid() const { return group != 0 && channel > 0; }
    friend bool operator==(const DeviceChannel&, const DeviceChannel&) = default;
};

// The channel of a target: a Q47 target name ("LineInput" is line input 2,
// "RecordOutput" output 1, "MicB2" microphone 5; "LineBoth" and "RecordBoth" stand
// for two and give none) or a Q45 channel code ("M12", "L1", "O3").
DeviceChannel TargetChannelOf(int unitType, std::string_view target);

// The microphones a Q45 has without its M4X expansion.
constexpr int kQ45BaseMics = 8;

// Whether a device of `tag` may be dropped on `target` of a unit of that type:
// line-level devices on line inputs and outputs (a Q47's pairs on both halves too),
// amplifiers on outputs only, microphones on microphones (a Q45's beyond the eighth
// only with its M4X). Any other tag goes nowhere.
bool CanDropDevice(int unitType, std::string_view tag, std::string_view target, bool m4xPresent);

// Devices whose settings a Q45 asks to place on chosen input and output channels.
bool IsLineLevelTag(std::string_view tag);

// "Clear Device" on the system view's popup menu.
enum class ClearDeviceState { Hidden, Disabled, Enabled };
// The channel it would clear for the menu target; none (hidden) on anything that is no
// channel a device can be on.
DeviceChannel ClearDeviceChannel(int unitType, std::string_view target, bool m4xPresent);
ClearDeviceState ClearDeviceStateOf(const DeviceChannel& channel, bool channelHasDevice);

}  // namespace devices
