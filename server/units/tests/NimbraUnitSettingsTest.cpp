/*
 * Pins down the Nimbra settings record: its default bytes, the values its check accepts and the
 * byte order it travels in. The default is compared with a hand-written image, and that same
 * default is the starting point for the table of single changes that the check must accept or
 * refuse. The swap is tested on a filled pattern instead, because a record with many zero bytes
 * would hide a number left unswapped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/units/NimbraUnitSettings.h"

namespace {

// Copies the record's raw storage, so a comparison covers each byte of it, those of fields no test
// names included.
std::vector<std::uint8_t> Bytes(const NimbraUnitSettings& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&s);
    return {p, p + sizeof s};
}

// The default record byte for byte, as a little-endian host keeps it.
std::vector<std::uint8_t> GoldenDefault() {
    // Bytes not put below are expected to be zero. The 252 is the whole record's size and comes
    // back as 0xFC in its first field.
    std::vector<std::uint8_t> image(252, 0);
    // Takes its offset by value and steps it along, so one call can fill several neighbouring
    // fields: the call at 35 sets bytes 35 to 38.
    auto put = [&image](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) image[offset++] = b;
    };
    put(0, {0xFC, 0, 0, 0});
    put(4, {'V', 'A', 'N', 'T', 'O', 'R', 'E', 'L'});
    put(21, {0xFF, 0xFF, 0xFF, 0xFF});
    put(25, {1, 0, 40, 0});
    put(31, {0x00, 0xE1, 0x00, 0x00});  // 57600
    put(35, {1, 1, 2, 1});              // flow, country, AEC reference, daylight
    put(39, {0x90, 0x9D, 0xFF, 0xFF});  // -25200
    put(80, {25});                      // model constant
    put(242, {1});                      // USB box present
    put(244, {1, 1});                   // frequency table, radio id
    put(248, {1, 1, 0, 5});             // control target USB, radio on, stats off, end
    return image;
}

TEST(NimbraUnitSettingsTest, DefaultRecordIsTheGoldenImageAndPassesItsCheck) {
    NimbraUnitSettings s;
    // Filling the record with 0xAA first shows that the initialiser writes all of it; a byte it
    // skipped would stay 0xAA and differ from the image.
    std::memset(&s, 0xAA, sizeof s);
    InitNimbraUnitSettings(s);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(Bytes(s), GoldenDefault());
    }
    EXPECT_TRUE(IsValidNimbraUnitSettings(s));
}

TEST(NimbraUnitSettingsTest, CheckHoldsEachRule) {
    using S = NimbraUnitSettings;
    // One change to a default record and whether the check still passes; the text only names the
    // row when it fails.
    struct Row {
        const char* rule;
        std::function<void(S&)> change;
        bool valid;
    };
    // Ranges are probed at an edge and just past it, as with country 13 and 14. Pod positions 1
    // and 2 accept type 1 but not 2, while position 3 accepts even 9. "Room-2" is copied over
    // "VANTOREL" and leaves the old L behind its terminator, which the check must tolerate.
    const std::vector<Row> rows = {
        {"record size", [](S& s) { s.recordSize = 251; }, false},
        {"name empty", [](S& s) { std::memset(s.name, 0, sizeof s.name); }, false},
        {"name unterminated", [](S& s) { std::memset(s.name, 'A', sizeof s.name); }, false},
        {"name Room-2", [](S& s) { std::strcpy(s.name, "Room-2"); }, true},
        {"gate report 2", [](S& s) { s.gateReport = 2; }, false},
        {"level report 2", [](S& s) { s.levelReportEnable = 2; }, false},
        {"baud 9600", [](S& s) { s.baudRate = 9600; }, false},
        {"baud 115200", [](S& s) { s.baudRate = 115200; }, true},
        {"flow 2", [](S& s) { s.flowControl = 2; }, false},
        {"country 0", [](S& s) { s.country = 0; }, false},
        {"country 13", [](S& s) { s.country = 13; }, true},
        {"country 14", [](S& s) { s.country = 14; }, false},
        {"AEC reference 0", [](S& s) { s.aecRef = 0; }, false},
        {"AEC reference 1", [](S& s) { s.aecRef = 1; }, true},
        {"AEC reference 3", [](S& s) { s.aecRef = 3; }, false},
        {"daylight 2", [](S& s) { s.daylight = 2; }, false},
        {"time zone -86400", [](S& s) { s.timeZone = -86400; }, true},
        {"time zone 86401", [](S& s) { s.timeZone = 86401; }, false},
        {"unit mute 2", [](S& s) { s.unitMute = 2; }, false},
        {"pod 1 type 1", [](S& s) { s.podType[0] = 1; }, true},
        {"pod 1 type 2", [](S& s) { s.podType[0] = 2; }, false},
        {"pod 2 type 2", [](S& s) { s.podType[1] = 2; }, false},
        {"pod 3 type 9", [](S& s) { s.podType[2] = 9; }, true},
        {"USB box 2", [](S& s) { s.usbBobPresent = 2; }, false},
        {"telephone mode 1", [](S& s) { s.telcoMode = 1; }, false},
        {"frequency table 0", [](S& s) { s.freqTable = 0; }, false},
        {"frequency table 8", [](S& s) { s.freqTable = 8; }, true},
        {"radio id 12", [](S& s) { s.radioId = 12; }, true},
        {"radio id 13", [](S& s) { s.radioId = 13; }, false},
        {"control target 2", [](S& s) { s.tcCtrlMode = 2; }, false},
        {"radio enable 2", [](S& s) { s.radioEnable = 2; }, false},
        {"radio statistics 2", [](S& s) { s.radioStatsEnable = 2; }, false},
        {"end mark 0", [](S& s) { s.endMark = 0; }, true},
        {"end mark 4", [](S& s) { s.endMark = 4; }, false},
        {"fields without a rule",
         [](S& s) {
             s.unitId = 0;
             s.logMask = 0xFFFF;
             s.modelConstant = 0;
             s.reserved = 7;
             s.unitFlags = 0xFF;
             std::memset(s.company, 'x', sizeof s.company);
         },
         true},
    };
    // Each row starts from a fresh default, so a refusal can only come from that row's own change.
    for (const auto& row : rows) {
        NimbraUnitSettings s;
        InitNimbraUnitSettings(s);
        row.change(s);
        EXPECT_EQ(IsValidNimbraUnitSettings(s), row.valid) << row.rule;
    }
}

TEST(NimbraUnitSettingsTest, SwapTurnsTheNumbersButTheReservedWordAndIsItsOwnInverse) {
    NimbraUnitSettings s;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    // 7 is odd and the record is shorter than 256 bytes, so no two bytes get the same value and
    // any misplaced one shows.
    for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto before = Bytes(s);
    SwapNimbraUnitSettings(s);
    auto expected = before;
    // The four-byte numbers, among them the record size at 0, the unit id at 21, the baud rate at
    // 31 and the time zone at 39. The two-byte number at 81 follows separately.
    for (std::size_t offset : {0, 21, 31, 39, 43})
        std::reverse(expected.begin() + offset, expected.begin() + offset + 4);
    std::reverse(expected.begin() + 81, expected.begin() + 83);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(Bytes(s), expected);
        EXPECT_EQ(Bytes(s)[246], before[246]);
        EXPECT_EQ(Bytes(s)[247], before[247]);
    }
    // Swapping twice must restore the record on a host of either byte order, so this check stands
    // outside the little-endian branch.
    SwapNimbraUnitSettings(s);
    EXPECT_EQ(Bytes(s), before);
}

}  // namespace
