/*
 * Pins the raw bytes of two settings records: their defaults, which values their checks accept and
 * how the swap turns them for the wire. Init fills a record, the check judges it in host order,
 * and the swap reverses chosen multi-byte fields in place. Expected images are built by hand as
 * byte vectors and compared whole, so a moved field or a stray byte fails even where no line names
 * it. Comparisons that assume low byte first run only on little-endian hosts; the wire and
 * round-trip checks run on either kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/units/M4XSettings.h"
#include "server/units/Q45UnitSettings.h"

namespace {

// Copies the object's memory as it lies, padding included, so it suits only packed plain records
// whose every byte is set.
template <class R>
std::vector<std::uint8_t> Bytes(const R& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&s);
    // With pointers in the braces the vector takes them as a begin and end pair, not as two
    // elements.
    return {p, p + sizeof s};
}

// Overwrites bytes in place and never grows the image, so offset plus the number of bytes must
// stay within its size.
void Put(std::vector<std::uint8_t>& image, std::size_t offset,
         std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) image[offset++] = b;
}

// The default record byte for byte, as a little-endian host keeps it.
std::vector<std::uint8_t> GoldenDefault() {
    // Bytes that no Put below touches stay 0 and are compared as well, so unused space must be
    // cleared by the init.
    std::vector<std::uint8_t> image(382, 0);
    // The record's own size, low byte first: 382 is 0x017E, hence 7E 01 00 00.
    Put(image, 0, {0x7E, 0x01, 0x00, 0x00});
    Put(image, 4, {'V', 'A', 'N', 'T', 'O', 'R', 'E', 'L'});
    Put(image, 21, {0xFF, 0xFF, 0xFF, 0xFF});
    Put(image, 25, {1, 0, 38, 0});
    Put(image, 31, {0x00, 0xE1, 0x00, 0x00});  // 57600
    Put(image, 35, {1, 1, 8, 2, 1});           // flow, country, AEC reference 8 of 2, DHCP
    Put(image, 61, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // "vantorel" and "wobnikel" with the halves of each byte exchanged.
    Put(image, 67, {0x67, 0x16, 0xE6, 0x47, 0xF6, 0x27, 0x56, 0xC6});
    Put(image, 80, {0x77, 0xF6, 0x26, 0xE6, 0x96, 0xB6, 0x56, 0xC6});
    // -25200 is 0xFFFF9D90 in two's complement; its low byte 0x90 comes right after the flag, at
    // the odd offset 134.
    Put(image, 133, {1, 0x90, 0x9D, 0xFF, 0xFF});  // daylight, -25200
    Put(image, 175, {25, 23, 0});                  // revision byte, Telnet port
    // These 20 bytes fill offsets 362 to 381, the end of the record. The first two are one 16-bit
    // field holding 2.
    Put(image, 362, {2, 0, 0, 0, 1, 1, 1, 0, 0, 4, 8, 2, 8, 2, 0, 0, 1, 0, 0, 5});
    return image;
}

TEST(Q45UnitSettingsTest, DefaultRecordIsTheGoldenImageAndPassesItsCheck) {
    Q45UnitSettings s;
    // Filling with 0xAA first exposes any byte the init leaves alone: it would still read 0xAA and
    // differ from the golden image.
    std::memset(&s, 0xAA, sizeof s);
    InitQ45UnitSettings(s);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(Bytes(s), GoldenDefault());
    }
    EXPECT_TRUE(IsValidQ45UnitSettings(s));
}

// Needs no host test: after the swap the high byte must come first on any host, so 57600 (0xE100)
// reads 00 00 E1 00 at offset 31.
TEST(Q45UnitSettingsTest, DefaultRecordOnTheWireIsBigEndian) {
    Q45UnitSettings s;
    InitQ45UnitSettings(s);
    SwapQ45UnitSettings(s);
    const auto wire = Bytes(s);
    auto at = [&](std::size_t offset, std::size_t n) {
        return std::vector<std::uint8_t>(wire.begin() + static_cast<long>(offset),
                                         wire.begin() + static_cast<long>(offset + n));
    };
    EXPECT_EQ(at(0, 4), (std::vector<std::uint8_t>{0, 0, 0x01, 0x7E}));
    EXPECT_EQ(at(31, 4), (std::vector<std::uint8_t>{0, 0, 0xE1, 0x00}));
    EXPECT_EQ(at(134, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0x9D, 0x90}));
    EXPECT_EQ(at(176, 2), (std::vector<std::uint8_t>{0, 23}));
    EXPECT_EQ(at(362, 2), (std::vector<std::uint8_t>{0, 2}));
    // Bytes and texts travel as they are: the daylight flag stays 1.
    EXPECT_EQ(wire[133], 1);
}

// One case: the change is applied to a fresh default record, valid is the verdict expected, and
// rule is printed when the two differ.
struct CheckRow {
    const char* rule;
    std::function<void(Q45UnitSettings&)> change;
    bool valid;
};

TEST(Q45UnitSettingsTest, CheckHoldsEachRule) {
    using S = Q45UnitSettings;
    auto fixed = [](S& s, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        // The default has DHCP on and passes with address 0, so the address rule shows only once
        // DHCP is off.
        s.network.dhcp = 0;
        const std::uint8_t octets[4] = {a, b, c, d};
        std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + 40, octets, 4);
    };
    // Limits mostly come as pairs, the last value accepted and the first refused. The default is
    // valid, so a refusal comes from the row's own change.
    const std::vector<CheckRow> rows = {
        {"record size", [](S& s) { s.recordSize = 381; }, false},
        {"name empty", [](S& s) { std::memset(s.name, 0, sizeof s.name); }, false},
        {"name with digit first", [](S& s) { std::strcpy(s.name, "2ROOM"); }, false},
        {"name of 15", [](S& s) { std::strcpy(s.name, "ABCDEFGHIJKLMNO"); }, true},
        {"name of 16", [](S& s) { std::strcpy(s.name, "ABCDEFGHIJKLMNOP"); }, false},
        {"name unterminated", [](S& s) { std::memset(s.name, 'A', sizeof s.name); }, false},
        {"gate report 2", [](S& s) { s.gateReport = 2; }, false},
        {"report rate 2", [](S& s) { s.levelReportEnable = 2; }, false},
        {"baud 9600", [](S& s) { s.baudRate = 9600; }, false},
        {"baud 115200", [](S& s) { s.baudRate = 115200; }, true},
        {"flow 2", [](S& s) { s.flowControl = 2; }, false},
        {"country 0", [](S& s) { s.country = 0; }, false},
        {"country 14", [](S& s) { s.country = 14; }, false},
        {"AEC reference 0", [](S& s) { s.aecRefChannel = 0; }, false},
        {"AEC reference output 9", [](S& s) { s.aecRefChannel = 9; }, false},
        {"AEC reference group 5", [](S& s) { s.aecRefGroup = 5; }, false},
        {"AEC reference virtual 2",
         [](S& s) {
             // Group and channel are judged together. Group 20 has channels 1 and 2, so the
             // default channel 8 has to change along with the group.
             s.aecRefGroup = 20;
             s.aecRefChannel = 2;
         },
         true},
        {"AEC reference virtual 3",
         [](S& s) {
             s.aecRefGroup = 20;
             s.aecRefChannel = 3;
         },
         false},
        {"DHCP 2", [](S& s) { s.network.dhcp = 2; }, false},
        {"fixed address 0.1.2.3", [&](S& s) { fixed(s, 0, 1, 2, 3); }, false},
        {"fixed address 10.0.0.5", [&](S& s) { fixed(s, 10, 0, 0, 5); }, true},
        {"daylight 2", [](S& s) { s.daylight = 2; }, false},
        {"time zone 86400", [](S& s) { s.timeZone = 86400; }, true},
        {"time zone -86401", [](S& s) { s.timeZone = -86401; }, false},
        {"mute 2", [](S& s) { s.unitMute = 2; }, false},
        {"M4X 2", [](S& s) { s.m4xPresent = 2; }, false},
        {"USB box 2", [](S& s) { s.usbBobPresent = 2; }, false},
        {"pinout 3", [](S& s) { s.headsetPinout = 3; }, false},
        {"speaker gain 1", [](S& s) { s.headsetGainSpk = 1; }, false},
        {"mic gain 9", [](S& s) { s.headsetGainMic = 9; }, true},
        {"mic gain 12", [](S& s) { s.headsetGainMic = 12; }, false},
        {"frequency table 9", [](S& s) { s.freqTable = 9; }, false},
        {"radio id 0", [](S& s) { s.radioId = 0; }, false},
        {"radio id 13", [](S& s) { s.radioId = 13; }, false},
        {"byte 368 2", [](S& s) { s.reservedFlag = 2; }, false},
        {"telephone control 2", [](S& s) { s.tcCtrlMode = 2; }, false},
        {"max mics 8", [](S& s) { s.maxMics = 8; }, true},
        {"max mics 9 alone", [](S& s) { s.maxMics = 9; }, false},
        {"max mics 16 with M4X",
         [](S& s) {
             // The M4X flag raises the limit for maxMics from 8 to 16; without it even 9 is
             // refused.
             s.m4xPresent = 1;
             s.maxMics = 16;
         },
         true},
        {"max mics 17 with M4X",
         [](S& s) {
             s.m4xPresent = 1;
             s.maxMics = 17;
         },
         false},
        {"volume output 0", [](S& s) { s.volumeChannel = 0; }, false},
        {"volume group 20", [](S& s) { s.volumeGroup = 20; }, false},
        {"volume processing 3",
         [](S& s) {
             // Group 5 ends at channel 3, so the channel must be set too: the default 8 fits only
             // the output group.
             s.volumeGroup = 5;
             s.volumeChannel = 3;
         },
         true},
        {"volume processing 4",
         [](S& s) {
             s.volumeGroup = 5;
             s.volumeChannel = 4;
         },
         false},
        {"second AEC reference 9", [](S& s) { s.aecRefChannel2 = 9; }, false},
        {"second AEC reference group 5", [](S& s) { s.aecRefGroup2 = 5; }, false},
        {"AEC mode 2", [](S& s) { s.aecMode = 2; }, false},
        {"radio enable 2", [](S& s) { s.radioEnable = 2; }, false},
        {"radio statistics 2", [](S& s) { s.radioStatsEnable = 2; }, false},
        {"telephone set 8", [](S& s) { s.telSet = 8; }, true},
        {"telephone set 9", [](S& s) { s.telSet = 9; }, false},
        {"end mark 0", [](S& s) { s.endMark = 0; }, true},
        {"end mark 4", [](S& s) { s.endMark = 4; }, false},
        {"fields without a rule",
         [](S& s) {
             // All are changed at once to unusual values, with the text left unterminated. A rule
             // added for one of these fields makes this row fail.
             s.unitId = 0;
             s.lastTime = 12345;
             s.logMask = 0xFFFF;
             s.modelConstant = 0;
             s.reservedByte = 9;
             s.lastPreset = 200;
             s.network.otherAddress = 0xFFFFFFFFu;
             std::memset(s.reservedText, 'x', sizeof s.reservedText);
         },
         true},
    };
    for (const auto& row : rows) {
        Q45UnitSettings s;
        // Each row starts from a new default, so no change carries over into the next verdict.
        InitQ45UnitSettings(s);
        row.change(s);
        EXPECT_EQ(IsValidQ45UnitSettings(s), row.valid) << row.rule;
    }
}

TEST(Q45UnitSettingsTest, SwapTurnsExactlyTheListedFieldsAndIsItsOwnInverse) {
    Q45UnitSettings s;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    // Steps of 7, wrapped to a byte, give 1, 8, 15, 22 and so on. Neighbours always differ, so a
    // missed or extra reversal cannot hide behind equal bytes. The swap has to work on such an
    // invalid record too.
    for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto before = Bytes(s);
    SwapQ45UnitSettings(s);
    auto expected = before;
    // Four-byte fields, among them the size, unit id, baud rate and time zone. The IP address at
    // offset 40 is absent because its octets already lie in address order. A field added to the
    // swap must be added here or to the two-byte list below.
    for (long offset : {0, 21, 31, 134, 138})
        std::reverse(expected.begin() + offset, expected.begin() + offset + 4);
    for (long offset : {176, 178, 362})
        std::reverse(expected.begin() + offset, expected.begin() + offset + 2);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(Bytes(s), expected);
    }
    // A second swap must restore every byte, which holds on any host and so stands outside the
    // endian test.
    SwapQ45UnitSettings(s);
    EXPECT_EQ(Bytes(s), before);
}

// Takes the smaller record through the same steps: default image over an 0xAA fill, size check,
// then swap and swap back. Only the two words in bytes 0 to 7 may turn; the version bytes from
// offset 8 on keep their order.
TEST(M4XSettingsTest, DefaultSizeCheckAndSwapOfTheFirstTwoWords) {
    M4XSettings s;
    std::memset(&s, 0xAA, sizeof s);
    InitM4XSettings(s);
    std::vector<std::uint8_t> golden(71, 0);
    // 71 fits in the low byte, so the other three bytes of the size stay 0.
    golden[0] = 71;
    // The word after the size is all ones; the version bytes read 1.0.38.0.
    Put(golden, 4, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 38, 0});
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(Bytes(s), golden);
    }
    EXPECT_TRUE(IsValidM4XSettings(s));
    // One byte short is enough to fail, with all else still at its default.
    s.recordSize = 70;
    EXPECT_FALSE(IsValidM4XSettings(s));

    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    // Gives 1 to 71, all different, and overwrites the wrong size set above.
    for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    const auto before = Bytes(s);
    SwapM4XSettings(s);
    auto expected = before;
    std::reverse(expected.begin(), expected.begin() + 4);
    std::reverse(expected.begin() + 4, expected.begin() + 8);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(Bytes(s), expected);
    }
    SwapM4XSettings(s);
    EXPECT_EQ(Bytes(s), before);
}

}  // namespace
