/*
 * Pins down the Q47UnitSettings record byte by byte: its default contents, the rules its check
 * enforces and the byte order it takes on the wire. The tests fill a record with
 * InitQ47UnitSettings, change or swap it, then ask IsValidQ47UnitSettings for a verdict or compare
 * raw bytes. The numeric offsets used here are therefore positions inside the packed struct, and
 * moving a field breaks them. Comparisons with an image in host order run only on a little-endian
 * host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/units/Q47UnitSettings.h"

namespace {

// Takes a copy of the object's memory, so a snapshot made before a change stays as it was and can
// be compared afterwards.
std::vector<std::uint8_t> Bytes(const Q47UnitSettings& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&s);
    return {p, p + sizeof s};
}

// Writes consecutive bytes from the offset on. The image must already be long enough, since
// indexing a vector neither grows it nor checks the range.
void Put(std::vector<std::uint8_t>& image, std::size_t offset,
         std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) image[offset++] = b;
}

// Leaves out the terminating zero; the image is zero-filled, so the rest of the text field already
// ends the string.
void PutText(std::vector<std::uint8_t>& image, std::size_t offset, const char* text) {
    std::memcpy(image.data() + offset, text, std::strlen(text));
}

// The default record byte for byte, as a little-endian host keeps it.
std::vector<std::uint8_t> GoldenDefault() {
    // 363 is the record's size and also its first field: 0x016B, stored low byte first as 6B 01 00
    // 00. Whatever is not put below must be 0 in the default record.
    std::vector<std::uint8_t> image(363, 0);
    Put(image, 0, {0x6B, 0x01, 0x00, 0x00});
    PutText(image, 4, "VANTOREL");
    Put(image, 21, {0xFF, 0xFF, 0xFF, 0xFF});
    Put(image, 25, {1, 0, 40, 0});
    Put(image, 31, {0x00, 0xE1, 0x00, 0x00});  // 57600
    Put(image, 35, {1, 1, 3});                 // flow, country, AEC reference
    Put(image, 40, {0x80, 0x25, 0x00, 0x00});  // 9600
    Put(image, 47, {10, 1});                   // silence view, DHCP
    Put(image, 70, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // "vantorel" and "wobnikel" with the halves of each byte exchanged.
    Put(image, 76, {0x67, 0x16, 0xE6, 0x47, 0xF6, 0x27, 0x56, 0xC6});
    // The exchange turns 'o', 0x6F, into 0xF6, while 'w', 0x77, looks unchanged because both its
    // halves are equal.
    Put(image, 89, {0x77, 0xF6, 0x26, 0xE6, 0x96, 0xB6, 0x56, 0xC6});
    // -25200 seconds is seven hours behind; as a 32-bit two's complement number it is 0xFFFF9D90,
    // stored from 0x90 upwards.
    Put(image, 142, {1, 0x90, 0x9D, 0xFF, 0xFF});  // daylight, -25200
    Put(image, 184, {25, 23, 0});                  // model constant, Telnet port
    Put(image, 350, {2, 0});                       // pinout
    Put(image, 354, {1, 1});                       // frequency table, radio id
    Put(image, 359, {1});                          // radio enable
    Put(image, 362, {5});
    return image;
}

TEST(Q47UnitSettingsTest, DefaultRecordIsTheGoldenImageAndPassesItsCheck) {
    Q47UnitSettings s;
    // Filled with a non-zero pattern first, so a byte that InitQ47UnitSettings forgot to write
    // would show up as 0xAA in the comparison.
    std::memset(&s, 0xAA, sizeof s);
    InitQ47UnitSettings(s);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(Bytes(s), GoldenDefault());
    }
    EXPECT_TRUE(IsValidQ47UnitSettings(s));
}

// After the swap the numbers must read most significant byte first, for instance 363 as 00 00 01
// 6B. There is no host check here, because the wire order is the same whatever the host.
TEST(Q47UnitSettingsTest, DefaultRecordOnTheWireIsBigEndian) {
    Q47UnitSettings s;
    InitQ47UnitSettings(s);
    SwapQ47UnitSettings(s);
    const auto wire = Bytes(s);
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0x01, 0x6B}));
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 31, wire.begin() + 35),
              (std::vector<std::uint8_t>{0, 0, 0xE1, 0x00}));
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 143, wire.begin() + 147),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0x9D, 0x90}));
    // The two-byte fields turn as well: port 23 becomes 0, 23 and pinout 2 becomes 0, 2.
    EXPECT_EQ(wire[185], 0);
    EXPECT_EQ(wire[186], 23);
    EXPECT_EQ(wire[350], 0);
    EXPECT_EQ(wire[351], 2);
}

// One change to an otherwise default record and the verdict expected for it. The default passes
// the check, so a refusal can only come from that change.
struct CheckRow {
    const char* rule;
    std::function<void(Q47UnitSettings&)> change;
    bool valid;
};

TEST(Q47UnitSettingsTest, CheckHoldsEachRule) {
    using S = Q47UnitSettings;
    const std::vector<CheckRow> rows = {
        {"record size", [](S& s) { s.recordSize = 362; }, false},
        {"name empty", [](S& s) { std::memset(s.name, 0, sizeof s.name); }, false},
        {"name with digit first", [](S& s) { std::strcpy(s.name, "2ROOM"); }, false},
        {"name unterminated", [](S& s) { std::memset(s.name, 'A', sizeof s.name); }, false},
        {"name Room-2", [](S& s) { std::strcpy(s.name, "Room-2"); }, true},
        {"name of 15 letters", [](S& s) { std::strcpy(s.name, "ABCDEFGHIJKLMNO"); }, true},
        {"name of 16 letters", [](S& s) { std::strcpy(s.name, "ABCDEFGHIJKLMNOP"); }, false},
        {"gate report 2", [](S& s) { s.gateReport = 2; }, false},
        {"level report 2", [](S& s) { s.levelReportEnable = 2; }, false},
        {"baud 9600", [](S& s) { s.baudRate = 9600; }, false},
        {"baud 38400", [](S& s) { s.baudRate = 38400; }, true},
        {"baud 115200", [](S& s) { s.baudRate = 115200; }, true},
        {"flow 2", [](S& s) { s.flowControl = 2; }, false},
        {"country 0", [](S& s) { s.country = 0; }, false},
        {"country 13", [](S& s) { s.country = 13; }, true},
        {"country 14", [](S& s) { s.country = 14; }, false},
        {"AEC reference 0", [](S& s) { s.aecRef = 0; }, false},
        {"AEC reference 1", [](S& s) { s.aecRef = 1; }, true},
        {"AEC reference 4", [](S& s) { s.aecRef = 4; }, false},
        {"camera tracking 2", [](S& s) { s.camTrack = 2; }, false},
        {"camera mode 2", [](S& s) { s.camCtrlMode = 2; }, false},
        {"camera baud 2400", [](S& s) { s.camPortBaud = 2400; }, false},
        {"camera baud 19200", [](S& s) { s.camPortBaud = 19200; }, true},
        {"camera flow 2", [](S& s) { s.camPortFlow = 2; }, false},
        {"switch lag 500", [](S& s) { s.switchTimeLag = 500; }, true},
        {"switch lag 501", [](S& s) { s.switchTimeLag = 501; }, false},
        {"silence view 11", [](S& s) { s.silenceView = 11; }, false},
        {"DHCP 2", [](S& s) { s.network.dhcp = 2; }, false},
        {"fixed address 0.1.2.3",
         [](S& s) {
             // The address rule counts only with DHCP off, so it is switched off here; an address
             // whose first octet is 0 is then refused.
             s.network.dhcp = 0;
             const std::uint8_t octets[4] = {0, 1, 2, 3};
             // Offset 49 is where the IP address starts. Copying octets puts them in reading
             // order, independent of the host's integer order.
             std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + 49, octets, 4);
         },
         false},
        {"daylight 2", [](S& s) { s.daylight = 2; }, false},
        {"time zone 86400", [](S& s) { s.timeZone = 86400; }, true},
        {"time zone -86401", [](S& s) { s.timeZone = -86401; }, false},
        {"time zone -86400", [](S& s) { s.timeZone = -86400; }, true},
        {"time zone 86401", [](S& s) { s.timeZone = 86401; }, false},
        {"unit mute 2", [](S& s) { s.unitMute = 2; }, false},
        {"pod 1 type 3", [](S& s) { s.podType[0] = 3; }, false},
        {"pod 3 type 3", [](S& s) { s.podType[2] = 3; }, false},
        {"pod 3 type 2", [](S& s) { s.podType[2] = 2; }, true},
        {"USB breakout 2", [](S& s) { s.usbBobPresent = 2; }, false},
        {"telephone mode 2", [](S& s) { s.telcoMode = 2; }, false},
        {"pinout 3", [](S& s) { s.headsetPinout = 3; }, false},
        {"speaker gain 1", [](S& s) { s.headsetGainSpk = 1; }, false},
        {"speaker gain -12", [](S& s) { s.headsetGainSpk = -12; }, true},
        {"mic gain 12", [](S& s) { s.headsetGainMic = 12; }, false},
        {"mic gain 9", [](S& s) { s.headsetGainMic = 9; }, true},
        {"frequency table 0", [](S& s) { s.freqTable = 0; }, false},
        {"frequency table 9", [](S& s) { s.freqTable = 9; }, false},
        {"frequency table 8", [](S& s) { s.freqTable = 8; }, true},
        {"radio id 0", [](S& s) { s.radioId = 0; }, false},
        {"radio id 12", [](S& s) { s.radioId = 12; }, true},
        {"radio id 13", [](S& s) { s.radioId = 13; }, false},
        {"telephone control 2", [](S& s) { s.tcCtrlMode = 2; }, false},
        {"radio enable 2", [](S& s) { s.radioEnable = 2; }, false},
        {"radio statistics 2", [](S& s) { s.radioStatsEnable = 2; }, false},
        {"telephone set 8", [](S& s) { s.telSet = 8; }, true},
        {"telephone set 9", [](S& s) { s.telSet = 9; }, false},
        {"end mark 0", [](S& s) { s.endMark = 0; }, true},
        {"end mark 4", [](S& s) { s.endMark = 4; }, false},
        {"fields without a rule",
         [](S& s) {
             s.unitId = 0;
             s.logMask = 0xFFFF;
             s.modelConstant = 0;
             s.reserved = 7;
             // Leaves the company text without a terminating zero and still expects a pass, unlike
             // the name, which is refused when unterminated.
             std::memset(s.company, 'x', sizeof s.company);
         },
         true},
    };
    // A fresh default record for each row keeps one row's change from leaking into the next.
    for (const auto& row : rows) {
        Q47UnitSettings s;
        InitQ47UnitSettings(s);
        row.change(s);
        EXPECT_EQ(IsValidQ47UnitSettings(s), row.valid) << row.rule;
    }
}

TEST(Q47UnitSettingsTest, SwapTurnsExactlyTheListedFieldsAndIsItsOwnInverse) {
    Q47UnitSettings s;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    // The pattern runs 1, 8, 15, 22 and so on, repeating only after 256 bytes, so neighbours
    // differ and a reversed field is visible: the first four become 22, 15, 8, 1.
    for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto before = Bytes(s);
    SwapQ47UnitSettings(s);
    auto expected = before;
    // The four-byte fields that turn. The network addresses, such as the one at offset 49, are not
    // listed: they are kept as octets in reading order and must stay put.
    for (std::size_t offset : {0, 21, 31, 40, 143, 147})
        std::reverse(expected.begin() + offset, expected.begin() + offset + 4);
    // The two-byte fields: switching delay, Telnet port, log mask and headset pinout.
    for (std::size_t offset : {45, 185, 187, 350})
        std::reverse(expected.begin() + offset, expected.begin() + offset + 2);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(Bytes(s), expected);
    }
    // Swapping twice must restore the record on any host, so this comparison needs no byte order
    // check.
    SwapQ47UnitSettings(s);
    EXPECT_EQ(Bytes(s), before);
}

}  // namespace
