#pragma once

#include <cstdint>
#include <string>

#include "sim/unit/SimFrame.h"

namespace sim {

class SimUnit;

// The settings a Q47 holds when it leaves the factory, as it sends them in PUTGET
// pages (network byte order): its own 363-byte record and the page of every block.
class SimQ47 {
  public:
    static constexpr std::uint8_t kGroupOutput = 2;
    static constexpr std::uint8_t kGroupMic = 3;
    static constexpr std::uint8_t kGroupLineInput = 7;
    static constexpr std::uint8_t kGroupUnit = 9;
    static constexpr std::uint8_t kGroupMatrix = 11;
    static constexpr std::uint8_t kGroupPhoneBook = 13;
    static constexpr std::uint8_t kGroupTelcoTx = 16;
    static constexpr std::uint8_t kGroupTelcoRx = 17;
    static constexpr std::uint8_t kGroupUsbOut = 28;
    static constexpr std::uint8_t kGroupUsbIn = 29;
    static constexpr int kMics = 9;
    static constexpr int kLineInputs = 2;
    static constexpr int kOutputs = 3;
    static constexpr std::size_t kUnitRecordSize = 363;

    static Bytes unitRecord();
    // The record with this unit's own name (16 characters at most) and unit id.
    static Bytes unitRecord(const std::string& name, std::uint32_t uid);
    // The 136-byte microphone record followed by its three 10-byte filter records.
    static Bytes micPage(int channel);
    static Bytes inputPage(int channel);
    static Bytes outputPage(int channel);
    static Bytes telcoRxPage();
    static Bytes telcoTxPage();
    static Bytes usbInPage();
    static Bytes usbOutPage();
    static Bytes matrixPage();
    // An empty phone book: no entry, sent as four zero bytes.
    static Bytes phoneBookPage();

    // The unit name a label gives: its letters, digits and inner hyphens, at most 15
    // characters, beginning with a letter ("Board room" gives "Boardroom"); the
    // factory name when nothing of the label is left. A unit never holds a name its
    // own name rule refuses.
    static std::string unitName(const std::string& label);

    // Gives `unit` every page above, named after its label and unit id.
    static void load(SimUnit& unit);
};

}  // namespace sim
