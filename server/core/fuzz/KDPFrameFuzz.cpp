// Received bytes through the frame finder and the frame reader, the way the protocol
// engine takes frames out of its receive buffer, and every frame that reads back through
// the writer and the text form.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPTextPacket.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void exercise(const std::uint8_t* frame, std::size_t length) {
    kdp::CKDPBinPacket packet;
    bool tested = packet.Parse(frame, length, true);
    check(tested);  // the finder has tested the checksum already
    check(packet.GetWireSize() == length);

    // A frame that reads writes back to the same bytes.
    std::vector<std::uint8_t> again(packet.GetWireSize());
    check(packet.Serialize(again.data(), again.size()));
    check(std::memcmp(again.data(), frame, length) == 0);

    auto copy = packet.Clone();
    check(copy != nullptr);

    kdp::CKDPTextPacket text;
    if (text.FromBinary(packet)) {
        check(text.GetLine().size() <= kdp::CKDPTextPacket::kLineChars);
        kdp::CKDPBinPacket back;
        text.ToBinary(back);
    }
    packet.GetToggleValue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t offset = 0;
    while (offset < size) {
        kdp::KDPFrameSearch found = kdp::FindKDPFrame(data + offset, size - offset);
        if (found.start < 0 || found.length == -1) break;
        check(static_cast<std::size_t>(found.start) < size - offset);
        if (found.length == -2) {
            offset += static_cast<std::size_t>(found.start) + 1;
            continue;
        }
        check(found.length >= 12 && found.length <= 400 && found.length % 4 == 0);
        check(static_cast<std::size_t>(found.start + found.length) <= size - offset);
        const std::uint8_t* frame = data + offset + found.start;
        kdp::CKDPBinPacket probe;
        if (probe.Parse(frame, static_cast<std::size_t>(found.length), false)) {
            exercise(frame, static_cast<std::size_t>(found.length));
        }
        offset += static_cast<std::size_t>(found.start + found.length);
    }
    // The reader alone, on whatever the input is.
    kdp::CKDPBinPacket raw;
    raw.Parse(data, size, false);
    return 0;
}
