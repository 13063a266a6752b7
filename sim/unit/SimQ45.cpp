/*
 * Builds the block pages of a simulated Q45 and stores them in a unit, with or without the M4X
 * expansion. load() drives it: it names the unit record from the configuration, then sets a page
 * for each channel of each group. Pages shared with the Q47 are taken from SimQ47, so a change
 * there shows here as well; the other pages are laid out in this class through SimRecord, at fixed
 * byte offsets.
 */
#include "sim/unit/SimQ45.h"

#include <string>

#include "sim/unit/SimQ47.h"
#include "sim/unit/SimRecord.h"
#include "sim/unit/SimUnit.h"

namespace sim {

namespace {

// These two lengths place the filter records: they start right after the 50 bytes of the
// processing record, 10 bytes apart.
constexpr std::size_t kProcRecordSize = 50;
constexpr std::size_t kFilterRecordSize = 10;

}  // namespace

Bytes SimQ45::unitRecord() {
    // The factory form of the record. The overload below starts from it and replaces the name and
    // unit id, so a field common to all Q45 units belongs here.
    SimRecord record(kUnitRecordSize);
    record.u32(0, kUnitRecordSize)
        .text(4, 17, "VANTOREL")
        .u32(21, 0xFFFFFFFF)
        .u8(25, 1)
        .u8(26, 0)
        .u8(27, 38)
        .u8(28, 0)
        .u32(31, 57600)
        .u8(35, 1)    // flow control
        .u8(36, 1)    // country US
        .u8(37, 8)    // AEC reference: output 8
        .u8(38, 2)
        .u8(39, 1)    // DHCP
        .fill(61, 6, 0xFF)
        .login(67, 13, "vantorel")
        .login(80, 13, "wobnikel")
        .u8(133, 1)   // daylight saving
        .u32(134, static_cast<std::uint32_t>(-25200))
        .u8(175, 25)
        .u16(176, 23)
        .u16(362, 2)  // headset pinout
        .u8(366, 1)   // frequency table
        .u8(367, 1)   // radio id
        .u8(368, 1)
        .u8(371, 4)   // maximum mics
        .u8(372, 8)   // volume: output 8
        .u8(373, 2)
        .u8(374, 8)   // second AEC reference: output 8
        .u8(375, 2)
        .u8(378, 1)   // radio enable
        .u8(381, 5);
    return record.bytes();
}

Bytes SimQ45::unitRecord(const std::string& name, std::uint32_t uid, bool m4x) {
    Bytes bytes = unitRecord();
    // A second record only encodes the new name and id, which gives them the same padding, cut and
    // byte order as the factory fields.
    SimRecord record(kUnitRecordSize);
    record.text(4, 17, name).u32(21, uid);
    // Bytes 4 to 24 are replaced: 17 of name and 4 of unit id. The length word before them and the
    // settings after them stay as they were.
    std::copy(record.bytes().begin() + 4, record.bytes().begin() + 25, bytes.begin() + 4);
    // Must agree with the pages load() sets, which adds the expansion's record and mics 9-16 on
    // the same flag.
    bytes[360] = m4x ? 1 : 0;
    return bytes;
}

Bytes SimQ45::m4xRecord() {
    SimRecord record(kM4XRecordSize);
    // The three text fields lie end to end: 14 + 24 = 38, 38 + 24 = 62, and 62 + 9 = 71, the end
    // of the record. Widening one means moving the next.
    record.u32(0, kM4XRecordSize)
        .u8(8, 1)
        .u8(9, 0)
        .u8(10, 12)
        .u8(11, 0)
        .text(14, 24, "M4X DSP 1.0")
        .text(38, 24, "M4X SAT 1.0")
        .text(62, 9, "M4X 1.0");
    return record.bytes();
}

Bytes SimQ45::procPage(int channel) {
    // The page is 50 + 4 * 10 = 90 bytes, but its length word says 50: it covers the processing
    // record and not the filters behind it.
    SimRecord record(kProcRecordSize + 4 * kFilterRecordSize);
    record.u32(0, kProcRecordSize)
        .text(4, 33, std::string("Processing ") + static_cast<char>('A' + channel - 1))
        .u8(45, 1)        // ratio 1:1
        .u16(46, 1000)    // attack, 1/100 ms
        .u16(48, 500);    // release, ms
    // Each filter: no type, in use.
    for (std::size_t node = 0; node < 4; ++node) {
        // The last byte of each filter record: 59, 69, 79 and 89 in the page.
        record.u8(kProcRecordSize + node * kFilterRecordSize + 9, 1);
    }
    return record.bytes();
}

Bytes SimQ45::virtualRefPage(int channel) {
    SimRecord record(38);
    record.u32(0, 38).text(4, 33, "Virtual Ref " + std::to_string(channel));
    return record.bytes();
}

Bytes SimQ45::headsetInPage() {
    SimRecord record(43);
    record.u32(0, 43).text(4, 33, "Headset RX").u8(40, 1).u8(41, 1).u8(42, 1);
    return record.bytes();
}

Bytes SimQ45::headsetOutPage() {
    SimRecord record(41);
    record.u32(0, 41).text(4, 33, "Headset TX").u8(40, 1);
    return record.bytes();
}

Bytes SimQ45::presetPage() {
    SimRecord record(56);
    // One less than the page's 56 bytes, since the length leaves out the closing byte.
    record.u32(0, 55);
    return record.bytes();
}

Bytes SimQ45::matrixPage() {
    constexpr int kRows = 24;
    constexpr int kColumns = 16;
    // Row by row, 24 * 16 * 3 = 1152 bytes, all zero at first; cells not named below keep status
    // 0.
    Bytes table(kRows * kColumns * 3, 0);
    auto status = [&](int row, std::initializer_list<int> columns, std::uint8_t value) {
        // Writes the first of a cell's three bytes and leaves the level at 0. Row 18, column 8 is
        // (18 * 16 + 8) * 3 = 888.
        for (int column : columns) table[static_cast<std::size_t>((row * kColumns + column) * 3)] = value;
    };
    // Mics are gated into outputs 1 or 2, 7 and the telephone, USB and headset sends.
    for (int row = 0; row < 16; ++row) status(row, {row < 12 ? 0 : 1, 6, 8, 9, 10}, 4);
    // Columns count from 0, so 0 is output 1 and 8, 9 and 10 are the telephone, USB and headset
    // sends. Rows 18 to 20 each leave out their own send, which the last loop marks with 6.
    status(16, {0, 8, 9, 10}, 1);
    status(17, {1, 8, 9, 10}, 1);
    status(18, {0, 1, 7, 9, 10}, 1);
    status(19, {0, 1, 7, 8, 10}, 1);
    status(20, {0, 1, 7, 8, 9}, 1);
    // A source never feeds its own send: telephone, USB, headset, processing.
    for (int row = 18; row < 24; ++row) status(row, {row - 10}, 6);
    return table;
}

void SimQ45::load(SimUnit& unit, bool m4x) {
    unit.setBlock(0, kGroupUnit,
                  unitRecord(SimQ47::unitName(unit.config().label), unit.config().uid, m4x));
    // Shares the unit record's group; only the channel, 2 against 0, tells the two apart.
    if (m4x) unit.setBlock(kM4XChannel, kGroupUnit, m4xRecord());
    // Mic pages past 8 exist only with the expansion. SimQ47::micPage() serves all 16 and handles
    // the channels above 10 itself.
    for (int mic = 1; mic <= (m4x ? kMicsWithM4X : kMics); ++mic) {
        unit.setBlock(static_cast<std::uint8_t>(mic), kGroupMic, SimQ47::micPage(mic));
    }
    for (int input = 1; input <= kLineInputs; ++input) {
        unit.setBlock(static_cast<std::uint8_t>(input), kGroupLineInput, SimQ47::inputPage(input));
    }
    for (int output = 1; output <= kOutputs; ++output) {
        unit.setBlock(static_cast<std::uint8_t>(output), kGroupOutput, SimQ47::outputPage(output));
    }
    for (int proc = 1; proc <= kProcBlocks; ++proc) {
        unit.setBlock(static_cast<std::uint8_t>(proc), kGroupProc, procPage(proc));
    }
    for (int ref = 1; ref <= kVirtualRefs; ++ref) {
        unit.setBlock(static_cast<std::uint8_t>(ref), kGroupVirtualRef, virtualRefPage(ref));
    }
    for (int preset = 1; preset <= kPresets; ++preset) {
        unit.setBlock(static_cast<std::uint8_t>(preset), kGroupPreset, presetPage());
    }
    unit.setBlock(1, kGroupTelcoRx, SimQ47::telcoRxPage());
    unit.setBlock(1, kGroupTelcoTx, SimQ47::telcoTxPage());
    unit.setBlock(1, kGroupUsbIn, SimQ47::usbInPage());
    unit.setBlock(1, kGroupUsbOut, SimQ47::usbOutPage());
    unit.setBlock(1, kGroupHeadsetIn, headsetInPage());
    unit.setBlock(1, kGroupHeadsetOut, headsetOutPage());
    unit.setBlock(0, kGroupMatrix, matrixPage());
    unit.setBlock(0, kGroupPhoneBook, SimQ47::phoneBookPage());
}

}  // namespace sim
