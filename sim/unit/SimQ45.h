#pragma once

#include <cstdint>
#include <string>

#include "sim/unit/SimFrame.h"

namespace sim {

class SimUnit;

// The settings a Q45 holds when it leaves the factory, as it sends them in PUTGET
// pages (network byte order): its own 382-byte record, the 71-byte record of its M4X
// expansion (PUTGET channel 2 of group 9) and the page of every block. The line,
// microphone, telephone, USB and phone book pages are those the models share
// (SimQ47's); the rest are written here from the record tables.
class SimQ45 {
  public:
    static constexpr std::uint8_t kGroupOutput = 2;
    static constexpr std::uint8_t kGroupMic = 3;
    static constexpr std::uint8_t kGroupProc = 5;
    static constexpr std::uint8_t kGroupLineInput = 7;
    static constexpr std::uint8_t kGroupUnit = 9;
    static constexpr std::uint8_t kGroupMatrix = 11;
    static constexpr std::uint8_t kGroupPhoneBook = 13;
    static constexpr std::uint8_t kGroupTelcoTx = 16;
    static constexpr std::uint8_t kGroupTelcoRx = 17;
    static constexpr std::uint8_t kGroupVirtualRef = 20;
    static constexpr std::uint8_t kGroupPreset = 25;
    static constexpr std::uint8_t kGroupHeadsetOut = 26;
    static constexpr std::uint8_t kGroupHeadsetIn = 27;
    static constexpr std::uint8_t kGroupUsbOut = 28;
    static constexpr std::uint8_t kGroupUsbIn = 29;
    static constexpr std::uint8_t kM4XChannel = 2;
    static constexpr int kMics = 8;
    static constexpr int kMicsWithM4X = 16;
    static constexpr int kLineInputs = 2;
    static constexpr int kOutputs = 8;
    static constexpr int kProcBlocks = 3;
    static constexpr int kVirtualRefs = 2;
    static constexpr int kPresets = 4;
    static constexpr std::size_t kUnitRecordSize = 382;
    static constexpr std::size_t kM4XRecordSize = 71;

    static Bytes unitRecord();
    // The record with this unit's own name (16 characters at most), unit id and M4X byte.
    static Bytes unitRecord(const std::string& name, std::uint32_t uid, bool m4x);
    static Bytes m4xRecord();
    // The 50-byte processing record followed by its four 10-byte filter records.
    static Bytes procPage(int channel);
    static Bytes virtualRefPage(int channel);
    static Bytes headsetInPage();
    static Bytes headsetOutPage();
    // An empty preset: the 55-byte header and the zero byte after its rows.
    static Bytes presetPage();
    // The 24 x 16 crosspoint table, three bytes a cell (status, level).
    static Bytes matrixPage();

    // Gives `unit` every page above, named after its label and unit id; with `m4x`
    // the record names the expansion and mics 9-16 have pages too.
    static void load(SimUnit& unit, bool m4x);
};

}  // namespace sim
