/*
 * Builds the block pages of a simulated Nimbra and stores them in a unit. load() drives it: it
 * takes the label and unit id from the unit's configuration and sets a page for each block. Some
 * pages come straight from SimQ47, two are Q47 pages with one byte changed, and the unit record
 * and USB input are written here, so an edit in SimQ47 reaches this model too.
 */
#include "sim/unit/SimNimbra.h"

#include "sim/unit/SimQ47.h"
#include "sim/unit/SimRecord.h"
#include "sim/unit/SimUnit.h"

namespace sim {

Bytes SimNimbra::unitRecord(const std::string& name, std::uint32_t uid) {
    SimRecord record(kUnitRecordSize);
    // The length word counts its own four bytes. The 17-byte name ends just where the unit id
    // begins, at 21.
    record.u32(0, kUnitRecordSize)
        .text(4, 17, name)
        .u32(21, uid)
        .u8(25, 1)
        .u8(27, 40)
        .u32(31, 57600)
        .u8(35, 1)
        .u8(36, 1)
        .u8(37, 2)
        .u8(38, 1)
        .u32(39, static_cast<std::uint32_t>(-25200))
        .u8(80, 25)
        .u8(239, 1)
        .u8(242, 1)
        .u8(244, 1)
        .u8(245, 1)
        .u8(248, 1)
        .u8(249, 1)
        .u8(251, 5);
    return record.bytes();
}

Bytes SimNimbra::micPage(int channel) {
    // A Q47's microphone, but for its noise suppression setting.
    Bytes page = SimQ47::micPage(channel);
    page[113] = 2;
    return page;
}

Bytes SimNimbra::usbInPage() {
    SimRecord record(kUsbInRecordSize);
    record.u32(0, kUsbInRecordSize).text(4, 33, "Usb RX").u16(37, static_cast<std::uint16_t>(-500));
    return record.bytes();
}

Bytes SimNimbra::matrixPage() {
    // The Q47's map, but the line input may not feed output 1.
    Bytes map = SimQ47::matrixPage();
    // Nine microphone rows of five cells come first, so cell 45 is the first line input's first
    // column.
    map[9 * 5] = 0;
    return map;
}

void SimNimbra::load(SimUnit& unit) {
    // The unit record and the matrix go on channel 0; the other pages count their channels from 1.
    unit.setBlock(0, SimQ47::kGroupUnit,
                  unitRecord(SimQ47::unitName(unit.config().label), unit.config().uid));
    for (int mic = 1; mic <= kMics; ++mic)
        unit.setBlock(static_cast<std::uint8_t>(mic), SimQ47::kGroupMic, micPage(mic));
    unit.setBlock(1, SimQ47::kGroupLineInput, SimQ47::inputPage(1));
    for (int output = 1; output <= kOutputs; ++output)
        unit.setBlock(static_cast<std::uint8_t>(output), SimQ47::kGroupOutput,
                      SimQ47::outputPage(output));
    unit.setBlock(1, SimQ47::kGroupTelcoRx, SimQ47::telcoRxPage());
    unit.setBlock(1, SimQ47::kGroupTelcoTx, SimQ47::telcoTxPage());
    unit.setBlock(1, SimQ47::kGroupUsbIn, usbInPage());
    unit.setBlock(1, SimQ47::kGroupUsbOut, SimQ47::usbOutPage());
    unit.setBlock(0, SimQ47::kGroupMatrix, matrixPage());
}

}  // namespace sim
