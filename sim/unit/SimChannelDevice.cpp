/*
 * Hooks into a unit's sets and copies the maker, model or kind of a connected device into the page
 * the hook is handed. The group picks out the channels concerned, the command picks the offset,
 * and a page too short for the field is left as it was.
 */
#include "sim/unit/SimChannelDevice.h"

#include <algorithm>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimUnit.h"

namespace sim {
namespace {

constexpr std::uint32_t kGroupOutput = 2;
constexpr std::uint32_t kGroupMic = 3;
constexpr std::uint32_t kGroupLineInput = 7;
// The text follows the address word.
constexpr std::size_t kTextInBody = 4;

void writeText(const SimFrame& frame, Bytes& page, std::size_t at) {
    if (page.size() < at + SimChannelDevice::kTextBytes) return;
    std::fill_n(page.begin() + static_cast<long>(at), SimChannelDevice::kTextBytes, 0);
    // The field was zeroed first, so a shorter text leaves no tail of the old one. At most 32 of
    // the 33 bytes are copied, which keeps a closing zero: a text of 40 characters is stored as
    // its first 32.
    for (std::size_t i = 0; i + 1 < SimChannelDevice::kTextBytes &&
                            kTextInBody + i < frame.body.size() && frame.body[kTextInBody + i] != 0;
         ++i) {
        page[at + i] = frame.body[kTextInBody + i];
    }
}

}  // namespace

void SimChannelDevice::attach(SimUnit& unit) {
    unit.addSetHook(
        [](const SimFrame& frame, Bytes& page, std::vector<Bytes>&) { onSet(frame, page); });
}

void SimChannelDevice::onSet(const SimFrame& frame, Bytes& page) {
    const std::uint32_t group = frame.group();
    if (group != kGroupMic && group != kGroupLineInput && group != kGroupOutput) return;
    switch (frame.command) {
        case kdp::cmd::MANUFACTURER:
            writeText(frame, page, kManufacturerAt);
            break;
        case kdp::cmd::DEVICE:
            writeText(frame, page, kModelAt);
            break;
        case kdp::cmd::DEVICETYPE: {
            // Only mic pages use offset 132; line inputs and outputs share 113.
            const std::size_t at = group == kGroupMic ? kMicDeviceTypeAt : kLineDeviceTypeAt;
            if (page.size() > at) page[at] = static_cast<std::uint8_t>(frame.value());
            break;
        }
        default:
            break;
    }
}

}  // namespace sim
