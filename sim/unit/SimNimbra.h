#pragma once

#include <cstdint>
#include <string>

#include "sim/unit/SimFrame.h"

namespace sim {

class SimUnit;

// The settings a Nimbra holds when it leaves the factory, as it sends them in PUTGET
// pages (network byte order): its own 252-byte record and the page of every block. Its
// blocks are those of a Q47 but fewer, and its USB input carries a conferencing
// client's keys.
class SimNimbra {
  public:
    static constexpr int kMics = 6;
    static constexpr int kOutputs = 2;
    static constexpr std::size_t kUnitRecordSize = 252;
    static constexpr std::size_t kUsbInRecordSize = 93;

    // The record with this unit's own name and unit id; a pod is on position 1.
    static Bytes unitRecord(const std::string& name, std::uint32_t uid);
    static Bytes micPage(int channel);
    static Bytes usbInPage();
    static Bytes matrixPage();

    // Gives `unit` every page above, named after its label and unit id.
    static void load(SimUnit& unit);
};

}  // namespace sim
