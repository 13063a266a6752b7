/*
 * Builds the block pages of a simulated Q47 and stores them in a unit. load() drives it: it turns
 * the configured label into a valid name, puts name and unit id into the factory record, then sets
 * a page for each block. The page builders are static and depend on nothing but their channel
 * number, and SimQ45 and SimNimbra call several of them, so changing an offset or value here can
 * change those models too.
 */
#include "sim/unit/SimQ47.h"

#include <string>

#include "sim/unit/SimRecord.h"
#include "sim/unit/SimUnit.h"

namespace sim {

namespace {

// The filter records follow the microphone record directly, so their offsets in the page derive
// from this length.
constexpr std::size_t kMicRecordSize = 136;
constexpr std::size_t kFilterRecordSize = 10;
constexpr std::size_t kChannelRecordSize = 115;

std::string numbered(const char* prefix, int channel) {
    return prefix + std::to_string(channel);
}

}  // namespace

// The factory form, with the factory name and an id of all ones; load() uses the overload below,
// which overwrites both.
Bytes SimQ47::unitRecord() {
    SimRecord record(kUnitRecordSize);
    record.u32(0, kUnitRecordSize)
        .text(4, 17, "VANTOREL")
        .u32(21, 0xFFFFFFFF)
        .u8(25, 1)
        .u8(26, 0)
        .u8(27, 40)
        .u8(28, 0)
        .u32(31, 57600)
        .u8(35, 1)
        .u8(36, 1)
        .u8(37, 3)
        .u32(40, 9600)
        .u8(47, 10)
        .u8(48, 1)
        .fill(70, 6, 0xFF)
        .login(76, 13, "vantorel")
        .login(89, 13, "wobnikel")
        .u8(142, 1)
        .u32(143, static_cast<std::uint32_t>(-25200))
        .u8(184, 25)
        .u16(185, 23)
        .u16(350, 2)
        .u8(354, 1)
        .u8(355, 1)
        .u8(359, 1)
        .u8(362, 5);
    return record.bytes();
}

Bytes SimQ47::unitRecord(const std::string& name, std::uint32_t uid) {
    Bytes bytes = unitRecord();
    SimRecord record(kUnitRecordSize);
    record.text(4, 17, name).u32(21, uid);
    // Takes over bytes 4 to 24, the name and the unit id, and leaves every other factory setting
    // alone.
    std::copy(record.bytes().begin() + 4, record.bytes().begin() + 25, bytes.begin() + 4);
    return bytes;
}

Bytes SimQ47::micPage(int channel) {
    // 136 + 3 * 10 = 166 bytes, while the length word below counts only the 136 of the microphone
    // record. Signed settings go in as two's complement: -6 becomes 0xFFFA.
    SimRecord record(kMicRecordSize + 3 * kFilterRecordSize);
    record.u32(0, kMicRecordSize)
        .text(4, 33, numbered("Mic Input ", channel))
        .u8(107, 1)
        .u8(108, 1)
        .u8(109, static_cast<std::uint8_t>(channel <= 10 ? channel : 1))
        .u8(110, 8)
        .u8(111, 1)
        .u8(113, 1)
        .u8(114, 6)
        .u16(118, 15)
        .u16(120, 1200)
        .u16(122, 2)
        .u16(124, 30)
        .u16(126, static_cast<std::uint16_t>(-6))
        .u16(130, static_cast<std::uint16_t>(-9000))
        .u8(133, 1)
        .u16(134, static_cast<std::uint16_t>(-3000));
    // Each filter: no type, in use.
    for (std::size_t node = 0; node < 3; ++node) {
        // The last byte of each filter record: 145, 155 and 165 in the page.
        record.u8(kMicRecordSize + node * kFilterRecordSize + 9, 1);
    }
    return record.bytes();
}

Bytes SimQ47::inputPage(int channel) {
    SimRecord record(kChannelRecordSize);
    // Bytes 113 and 114 are the last two of the record. Channel 1 gets 3 and 1 there, any other
    // channel 1 and 0.
    record.u32(0, kChannelRecordSize)
        .text(4, 33, numbered("Line Input ", channel))
        .u8(113, channel == 1 ? 3 : 1)
        .u8(114, channel == 1 ? 1 : 0);
    return record.bytes();
}

Bytes SimQ47::outputPage(int channel) {
    // Laid out like a line input, except that byte 114 is 1 on every output, not just the first.
    SimRecord record(kChannelRecordSize);
    record.u32(0, kChannelRecordSize)
        .text(4, 33, numbered("Output ", channel))
        .u8(113, channel == 1 ? 3 : 1)
        .u8(114, 1);
    return record.bytes();
}

Bytes SimQ47::telcoRxPage() {
    SimRecord record(124);
    // The closing fill sets bytes 117 to 121.
    record.u32(0, 124)
        .text(4, 33, "Telco RX")
        .u8(41, 3)
        .u16(42, 100)
        .u8(93, 2)
        .u8(94, 1)
        .u8(114, 1)
        .u8(115, 1)
        .u8(116, 6)
        .fill(117, 5, 1);
    return record.bytes();
}

Bytes SimQ47::telcoTxPage() {
    SimRecord record(41);
    // Byte 40 is the last of the 41, so the length and that offset must change together.
    record.u32(0, 41).text(4, 33, "Telco TX").u8(40, 1);
    return record.bytes();
}

Bytes SimQ47::usbInPage() {
    SimRecord record(86);
    record.u32(0, 86).text(4, 33, "Usb RX");
    return record.bytes();
}

Bytes SimQ47::usbOutPage() {
    SimRecord record(41);
    record.u32(0, 41).text(4, 33, "Usb TX").u8(40, 1);
    return record.bytes();
}

Bytes SimQ47::matrixPage() {
    // 13 rows (mics 1-9, line inputs 1-2, telephone, USB) by 5 columns (outputs 1-3,
    // telephone, USB); 6 marks the crosspoints a row may never feed.
    Bytes map;
    // One byte a cell, row after row, so a cell is at row * 5 + column and the order of these
    // inserts is the row order. SimNimbra changes cell 45 by that rule.
    for (int row = 0; row < 9; ++row) map.insert(map.end(), {1, 1, 6, 1, 1});
    map.insert(map.end(), {1, 1, 1, 1, 1});
    // The second line input is the one row with a 0, at output 2.
    map.insert(map.end(), {1, 0, 1, 1, 1});
    // The telephone and USB rows carry their 6 in their own column, so neither feeds back into its
    // own send.
    map.insert(map.end(), {1, 1, 1, 6, 1});
    map.insert(map.end(), {1, 1, 1, 1, 6});
    return map;
}

Bytes SimQ47::phoneBookPage() {
    return Bytes(4, 0);
}

std::string SimQ47::unitName(const std::string& label) {
    // One below the 16 characters that fit in the record's name field, so text() never cuts a name
    // made here.
    constexpr std::size_t kMaxName = 15;
    std::string name;
    for (char c : label) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        // Until a letter is found everything is skipped, digits and hyphens included; after that
        // other characters are dropped one by one. "7-Lab 2-" gives "Lab2-", and the trim below
        // makes it "Lab2".
        if (name.empty() ? letter : (letter || digit || c == '-')) name += c;
        if (name.size() == kMaxName) break;
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    // Reached with nothing left when the label has no plain ASCII letter; accented letters do not
    // count.
    return name.empty() ? "VANTOREL" : name;
}

void SimQ47::load(SimUnit& unit) {
    // Channel 0 carries the unit record, matrix and phone book; the numbered blocks start at 1.
    unit.setBlock(0, kGroupUnit, unitRecord(unitName(unit.config().label), unit.config().uid));
    for (int mic = 1; mic <= kMics; ++mic) {
        unit.setBlock(static_cast<std::uint8_t>(mic), kGroupMic, micPage(mic));
    }
    for (int input = 1; input <= kLineInputs; ++input) {
        unit.setBlock(static_cast<std::uint8_t>(input), kGroupLineInput, inputPage(input));
    }
    for (int output = 1; output <= kOutputs; ++output) {
        unit.setBlock(static_cast<std::uint8_t>(output), kGroupOutput, outputPage(output));
    }
    unit.setBlock(1, kGroupTelcoRx, telcoRxPage());
    unit.setBlock(1, kGroupTelcoTx, telcoTxPage());
    unit.setBlock(1, kGroupUsbIn, usbInPage());
    unit.setBlock(1, kGroupUsbOut, usbOutPage());
    unit.setBlock(0, kGroupMatrix, matrixPage());
    unit.setBlock(0, kGroupPhoneBook, phoneBookPage());
}

}  // namespace sim
