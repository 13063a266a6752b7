/*
 * Checks the defaults, the validity check and the byte-order swap of the fixed-size microphone
 * record against literal bytes. Defaults builds a record through InitMicSettings; the tests then
 * compare it with Golden, change something in it and ask IsValidMicSettings for a verdict, or pass
 * it through SwapMicSettings. The tests share no state. They use literal offsets into the record,
 * so moving a field means changing them too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/blocks/MicSettings.h"
#include "server/rows/RecordCodec.h"

namespace {

// Two digits make one byte, and an odd digit at the end is dropped without notice, so the pieces
// Golden joins must add up to an even count.
std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Channel 3's defaults as they lie in memory (little-endian host).
std::vector<std::uint8_t> Golden(const char* nlp) {
    // The text before nlp has an odd number of digits, so nlp starts in the middle of a byte: its
    // first digit completes byte 112 and the other two are byte 113. "002" thus gives 00 and 02
    // there, and the total is 136 bytes, the 0x88 at the start.
    return Hex(std::string("880000004d696320496e70757420330000000000000000000000000000000000") +
               std::string(128, '0') + "000000000000000000000001010308010" + nlp +
               "060000000f00b00402001e00faff0000d8dc000148f4");
}

std::vector<std::uint8_t> Defaults(std::uint8_t deviceType, int channel) {
    // The 0xEE fill makes a byte that InitMicSettings leaves unwritten show up as a difference
    // from Golden.
    std::vector<std::uint8_t> record(kMicSettingsSize, 0xEE);
    InitMicSettings(record.data(), deviceType, channel);
    return record;
}

TEST(MicSettings, GoldenDefaultsForTheThreeModels) {
    ASSERT_TRUE(MicSettingsDescriptor().IsWellFormed());
    EXPECT_EQ(Defaults(19, 3), Golden("001"));
    EXPECT_EQ(Defaults(20, 3), Golden("001"));
    EXPECT_EQ(Defaults(21, 3), Golden("002"));
    for (std::uint8_t type : {19, 20, 21})
        EXPECT_TRUE(IsValidMicSettings(Defaults(type, 3).data(), type));

    // Channel 12: camera preset 1, its own label; 266 is taken as 10.
    const auto twelve = Defaults(20, 12);
    EXPECT_EQ(twelve[109], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&twelve[4]), "Mic Input 12");
    EXPECT_STREQ(reinterpret_cast<const char*>(&Defaults(20, 266)[4]), "Mic Input 10");
    InitMicSettings(nullptr, 20, 1);  // nothing to do, nothing happens
    EXPECT_FALSE(IsValidMicSettings(nullptr, 20));
}

TEST(MicSettings, BoundariesPerDeviceType) {
    // The three flags are the verdicts expected for device types 19, 20 and 21 on the same record.
    struct Case {
        const char* field;
        std::int64_t value;
        bool q47, q45, nimbra;
    };
    const Case cases[] = {
        {"Gain", -3000, false, true, false},
        {"Gain", -1400, true, true, true},
        {"Gain", 1801, false, true, false},
        {"Gain", 2001, false, false, false},
        {"DeviceType", 6, false, true, false},
        {"DeviceType", 5, true, true, true},
        {"DeviceType", 1, false, false, false},
        {"HoldTime", 9, false, false, false},
        {"HoldTime", 10, true, true, true},
        {"HoldTime", 800, true, true, true},
        {"HoldTime", 801, false, false, false},
        {"Size", 135, false, false, false},
        {"Size", 137, false, false, false},
        {"NC", 5, false, false, false},
        {"NC", 15, true, true, true},
        {"AmbientLevel", 1, false, false, false},
        {"AmbientLevel", -8000, true, true, true},
        {"PushToTalkThreshold", -10001, false, false, false},
        {"SpeechLevel", -19, false, false, false},
        {"GateThreshold", 51, false, false, false},
        {"CameraPreset", 11, false, false, false},
        {"Mute", 2, false, false, false},
    };
    for (const Case& c : cases) {
        // A fresh type 20 record passes for the three types, so the verdict hangs on the one field
        // written. Gain 1801, for example, passes for type 20 but not for 19 or 21.
        auto record = Defaults(20, 1);
        rows::RecordCodec::Write(*MicSettingsDescriptor().Find(c.field), record.data(), c.value);
        EXPECT_EQ(IsValidMicSettings(record.data(), 19), c.q47) << c.field << " " << c.value;
        EXPECT_EQ(IsValidMicSettings(record.data(), 20), c.q45) << c.field << " " << c.value;
        EXPECT_EQ(IsValidMicSettings(record.data(), 21), c.nimbra) << c.field << " " << c.value;
    }
    // The label rule holds for the name; the device texts are not examined.
    auto record = Defaults(20, 1);
    // Both texts contain an underscore: here, at offset 40, it passes, but at offset 4, where the
    // name lies, it makes the record fail.
    std::strcpy(reinterpret_cast<char*>(&record[40]), "Maker_&_Co!");
    EXPECT_TRUE(IsValidMicSettings(record.data(), 20));
    std::strcpy(reinterpret_cast<char*>(&record[4]), "Mic_1");
    EXPECT_FALSE(IsValidMicSettings(record.data(), 20));
}

TEST(MicSettings, SwappingTwiceGivesTheOriginal) {
    const auto record = Defaults(21, 3);
    auto swapped = record;
    SwapMicSettings(swapped.data());
    EXPECT_EQ(std::vector<std::uint8_t>(swapped.begin(), swapped.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 0x88}));
    // Offsets 116..127 are six 16-bit fields; 130 and 134 the last two; bytes stay.
    EXPECT_EQ(swapped[118], 0x00);
    // The 16-bit value 15 at offset 118 goes from 0F 00 to 00 0F.
    EXPECT_EQ(swapped[119], 0x0F);
    EXPECT_EQ(swapped[130], 0xDC);
    EXPECT_EQ(swapped[134], 0xF4);
    EXPECT_EQ(swapped[113], 2);
    SwapMicSettings(swapped.data());
    EXPECT_EQ(swapped, record);
    SwapMicSettings(nullptr);
}

}  // namespace
