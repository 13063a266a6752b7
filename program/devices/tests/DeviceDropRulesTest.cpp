/*
 * Pins the drop rules down as tables: tags against codes, which device may land on which target,
 * which channel a target stands for, and when clearing a device is offered. The functions are
 * called directly with plain values, so no server, unit or fixture is involved. The two models
 * name their targets differently, "MicB2" on a Q47 but "M8" on a Q45, which is why the rows carry
 * a unit type. Failures print the target or the whole case, since one test covers many rows.
 */
#include <gtest/gtest.h>

#include <string>

#include "program/devices/DeviceDropRules.h"

namespace devices {
namespace {

// Codes start at 1 and the array at 0, so code 4 is compared with tags[3], "AMP", in both
// directions.
TEST(DeviceDropRulesTest, TagsAndCodesConvertBothWays) {
    const char* const tags[] = {"VCODEC", "SCARD", "VCR", "AMP", "MIC", "PTTMIC"};
    for (int code = 1; code <= 6; ++code) {
        EXPECT_EQ(DeviceCodeToTag(code), tags[code - 1]);
        EXPECT_EQ(DeviceTagToCode(tags[code - 1]), code);
    }
    // Codes on either side of 1 to 6 give an empty tag, and tags that are not known give 0, so a
    // failed conversion is told by its result.
    for (int code : {0, -1, 7, 255}) EXPECT_EQ(DeviceCodeToTag(code), "") << code;
    for (const char* tag : {"", "vcodec", "MIC ", "SPEAKER"})
        EXPECT_EQ(DeviceTagToCode(tag), 0) << tag;
}

// Microphone tags are accepted on microphones only and AMP on outputs only, while VCODEC, SCARD
// and VCR go on line or record targets. A target written in the other model's naming is refused,
// as "MicA1" is on a Q45.
TEST(DeviceDropRulesTest, WhatMayBeDroppedWhere) {
    struct Case {
        int unitType;
        const char* tag;
        const char* target;
        bool m4x;
        bool accepted;
    };
    // Neighbouring rows differ in one respect to show what decides. PTTMIC on "M12" is refused
    // without the M4X and accepted with it; "M8" passes without it and "M9" does not, while "M0"
    // is refused even with it. On a Q47, "MicD1" and "MicA4" lie just outside groups A to C and
    // positions 1 to 3.
    const Case cases[] = {
        // A Q47: names of the view's targets.
        {kUnitTypeQ47, "MIC", "LineInput", false, false},
        {kUnitTypeQ47, "MIC", "MicB2", false, true},
        {kUnitTypeQ47, "PTTMIC", "MicC3", false, true},
        {kUnitTypeQ47, "AMP", "RecordOutput", false, true},
        {kUnitTypeQ47, "AMP", "LineOutput", false, true},
        {kUnitTypeQ47, "AMP", "LineInput", false, false},
        {kUnitTypeQ47, "AMP", "LineBoth", false, false},
        {kUnitTypeQ47, "AMP", "MicA1", false, false},
        {kUnitTypeQ47, "VCODEC", "LineBoth", false, true},
        {kUnitTypeQ47, "SCARD", "RecordInput", false, true},
        {kUnitTypeQ47, "VCR", "RecordBoth", false, true},
        {kUnitTypeQ47, "VCR", "MicA2", false, false},
        {kUnitTypeQ47, "MIC", "MicD1", false, false},
        {kUnitTypeQ47, "MIC", "MicA4", false, false},
        {kUnitTypeQ47, "MIC", "M2", false, false},
        // A Q45: channel codes.
        {kUnitTypeQ45, "VCR", "O3", false, true},
        {kUnitTypeQ45, "VCR", "L2", false, true},
        {kUnitTypeQ45, "SCARD", "M1", false, false},
        {kUnitTypeQ45, "VCODEC", "LineBoth", false, false},
        {kUnitTypeQ45, "AMP", "O1", false, true},
        {kUnitTypeQ45, "AMP", "L1", false, false},
        {kUnitTypeQ45, "MIC", "M8", false, true},
        {kUnitTypeQ45, "PTTMIC", "M12", false, false},
        {kUnitTypeQ45, "PTTMIC", "M12", true, true},
        {kUnitTypeQ45, "MIC", "M9", false, false},
        {kUnitTypeQ45, "MIC", "M0", true, false},
        {kUnitTypeQ45, "MIC", "MicA1", false, false},
        {kUnitTypeQ45, "MIC", "P1", false, false},
        {kUnitTypeQ45, "VCR", "D1", false, false},
        {kUnitTypeQ45, "VCR", "", false, false},
        // No other model takes devices.
        {27, "VCR", "O3", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanDropDevice(c.unitType, c.tag, c.target, c.m4x), c.accepted)
            << c.unitType << " " << c.tag << " on " << c.target << (c.m4x ? " with M4X" : "");
    }
    // An unknown tag goes nowhere on either model.
    for (const char* target : {"LineInput", "LineOutput", "LineBoth", "RecordOutput", "MicA1"}) {
        EXPECT_FALSE(CanDropDevice(kUnitTypeQ47, "SPEAKER", target, true)) << target;
        EXPECT_FALSE(CanDropDevice(kUnitTypeQ47, "", target, true)) << target;
    }
    for (const char* target : {"M1", "M12", "L1", "O1", "O3"}) {
        // The M4X is passed as present, so "M12" cannot be refused for want of it and the refusal
        // rests on the tag. The lower-case "mic" below shows that tags are matched with their
        // case.
        EXPECT_FALSE(CanDropDevice(kUnitTypeQ45, "SPEAKER", target, true)) << target;
        EXPECT_FALSE(CanDropDevice(kUnitTypeQ45, "mic", target, true)) << target;
    }
}

TEST(DeviceDropRulesTest, TargetsStandForTheirChannels) {
    struct Case {
        int unitType;
        const char* target;
        DeviceChannel channel;
    };
    // Each channel is a group and a number: 3 for microphones, 7 for inputs and 2 for outputs. Q47
    // microphones are numbered through their groups of three, so "MicB2" is 3 + 2 = 5 and "MicC3"
    // is 6 + 3 = 9. Targets that stand for no single channel, such as "LineBoth", and malformed
    // codes such as "M" or "M123" give a default channel.
    const Case cases[] = {
        {kUnitTypeQ47, "LineInput", {7, 2}},
        {kUnitTypeQ47, "LineOutput", {2, 2}},
        {kUnitTypeQ47, "RecordInput", {7, 1}},
        {kUnitTypeQ47, "RecordOutput", {2, 1}},
        {kUnitTypeQ47, "MicA1", {3, 1}},
        {kUnitTypeQ47, "MicB2", {3, 5}},
        {kUnitTypeQ47, "MicC3", {3, 9}},
        {kUnitTypeQ47, "LineBoth", {}},
        {kUnitTypeQ47, "btnTelephone", {}},
        {kUnitTypeQ45, "M12", {3, 12}},
        {kUnitTypeQ45, "L1", {7, 1}},
        {kUnitTypeQ45, "O8", {2, 8}},
        {kUnitTypeQ45, "P1", {}},
        {kUnitTypeQ45, "M", {}},
        {kUnitTypeQ45, "Mx", {}},
        {kUnitTypeQ45, "M123", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TargetChannelOf(c.unitType, c.target), c.channel) << c.target;
    }
}

TEST(DeviceDropRulesTest, ClearDeviceIsHiddenOffChannelsAndEnabledOnlyWithADevice) {
    // Hidden on whatever is no channel a device can be on.
    for (const char* target : {"", "LineBoth", "RecordBoth", "btnTelephone", "M1"}) {
        // A device is claimed to be present, so Hidden can only come from the target and not from
        // an empty channel.
        EXPECT_EQ(ClearDeviceStateOf(ClearDeviceChannel(kUnitTypeQ47, target, false), true),
                  ClearDeviceState::Hidden)
            << target;
    }
    // Here the M4X is present too, which leaves the target's name as the only ground for hiding.
    // "LineInput" is a channel on a Q47 but not on a Q45.
    for (const char* target : {"", "P1", "D1", "R1", "LineInput"}) {
        EXPECT_EQ(ClearDeviceStateOf(ClearDeviceChannel(kUnitTypeQ45, target, true), true),
                  ClearDeviceState::Hidden)
            << target;
    }
    // A Q45's microphones beyond the eighth are channels only with the M4X.
    EXPECT_FALSE(ClearDeviceChannel(kUnitTypeQ45, "M9", false).valid());
    // The flag opens "M9", while "M8" in the next line is valid without it; the border lies
    // between the two.
    EXPECT_EQ(ClearDeviceChannel(kUnitTypeQ45, "M9", true), (DeviceChannel{3, 9}));
    EXPECT_EQ(ClearDeviceChannel(kUnitTypeQ45, "M8", false), (DeviceChannel{3, 8}));
    // On a channel: enabled exactly while it has a device.
    const DeviceChannel output = ClearDeviceChannel(kUnitTypeQ47, "RecordOutput", false);
    // The same channel is asked twice, so the change of state comes from the device flag alone.
    EXPECT_EQ(ClearDeviceStateOf(output, true), ClearDeviceState::Enabled);
    EXPECT_EQ(ClearDeviceStateOf(output, false), ClearDeviceState::Disabled);
}

}  // namespace
}  // namespace devices
