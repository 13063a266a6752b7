/*
 * Translates between KDP frames and bytes: a 12-byte header with big-endian fields, then a body of
 * 32-bit words. On the way in, find() locates a frame in a run of bytes and checks its length and
 * checksum; decode() then splits it into fields without checking the sum, so it belongs after
 * find(). On the way out, setWord() fills the body and encode() adds header, padding and checksum.
 */
#include "sim/unit/SimFrame.h"

#include <algorithm>
#include <iterator>

#include "server/core/kdp/KDPCommandIds.h"

namespace sim {

namespace {

// Commands whose first argument word is an address word: the per-id table's flag.
constexpr std::uint16_t kAddressed[] = {
#define KDP_COMMAND_ID(id, name, words, addressed, argumentCount, fixedGroupFlag, fixedGroup) \
    addressed ? kdp::cmd::name : std::uint16_t{0},
#include "server/core/kdp/KDPCommandTables.def"
};

}  // namespace

// Commands without an address word stand as 0 in the table, so command 0 is ruled out first;
// otherwise it would match one of those entries.
bool isAddressedCommand(std::uint16_t command) {
    return command != 0 &&
           std::find(std::begin(kAddressed), std::end(kAddressed), command) != std::end(kAddressed);
}

std::uint32_t SimFrame::word(std::size_t index) const {
    const std::size_t at = index * 4;
    // A word that does not fit whole in the body reads as 0, which also makes value() 0 on an
    // empty body.
    if (at + 4 > body.size()) return 0;
    return (std::uint32_t{body[at]} << 24) | (std::uint32_t{body[at + 1]} << 16) |
           (std::uint32_t{body[at + 2]} << 8) | body[at + 3];
}

void SimFrame::setWord(std::size_t index, std::uint32_t value) {
    const std::size_t at = index * 4;
    // Grows with zero bytes and never shrinks: setting word 1 of an empty body leaves 8 bytes, the
    // first four zero.
    if (body.size() < at + 4) body.resize(at + 4, 0);
    body[at] = static_cast<std::uint8_t>(value >> 24);
    body[at + 1] = static_cast<std::uint8_t>(value >> 16);
    body[at + 2] = static_cast<std::uint8_t>(value >> 8);
    body[at + 3] = static_cast<std::uint8_t>(value);
}

std::uint16_t SimFrame::checksum(const std::uint8_t* data, std::size_t size) {
    if (size % 2 != 0) return 0;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        // Bytes 10 and 11 hold the sum itself. Skipping them gives the same result before and
        // after the field is filled, so encode() and find() can share this.
        if (i == 10) continue;
        sum = static_cast<std::uint16_t>(sum + ((data[i] << 8) | data[i + 1]));
    }
    return sum;
}

Bytes SimFrame::encode() const {
    // Sized whole first: the body is copied into place, padded to a word.
    Bytes out(kHeaderSize + (body.size() + 3) / 4 * 4, 0);
    out[0] = kStart;
    out[1] = static_cast<std::uint8_t>(sequence >> 8);
    out[2] = static_cast<std::uint8_t>(sequence);
    out[3] = flags;
    out[4] = deviceType;
    out[5] = deviceId;
    out[6] = static_cast<std::uint8_t>(command >> 8);
    out[7] = static_cast<std::uint8_t>(command);
    std::copy(body.begin(), body.end(), out.begin() + static_cast<long>(kHeaderSize));
    const std::size_t words = (out.size() - kHeaderSize) / 4;
    out[8] = static_cast<std::uint8_t>(words >> 8);
    out[9] = static_cast<std::uint8_t>(words);
    // Comes after the word count is written, because the sum covers bytes 8 and 9.
    const std::uint16_t sum = checksum(out.data(), out.size());
    out[10] = static_cast<std::uint8_t>(sum >> 8);
    out[11] = static_cast<std::uint8_t>(sum);
    return out;
}

SimFrame::Found SimFrame::find(const std::uint8_t* data, std::size_t size) {
    Found found;
    const std::uint8_t* start = std::find(data, data + size, kStart);
    if (start == data + size) return found;
    found.start = static_cast<std::size_t>(start - data);
    const std::size_t available = size - found.start;
    if (available < kHeaderSize) {
        found.scan = Scan::kIncomplete;
        return found;
    }
    // The header's count leaves out its own 3 words: a 2-word body gives 5 words, or 20 bytes.
    const std::size_t words = ((start[8] << 8) | start[9]) + 3;
    const std::uint16_t command = static_cast<std::uint16_t>((start[6] << 8) | start[7]);
    const bool block = command == kdp::cmd::PUTGET || command == kdp::cmd::PUTGETXL;
    if (words > (block ? kMaxBlockWords : kMaxWords)) {
        // Decided before asking for more bytes, so an oversized count is not waited for. The
        // length stays 0 here, while a failed checksum below still reports the full length.
        found.scan = Scan::kBad;
        return found;
    }
    if (available < words * 4) {
        found.scan = Scan::kIncomplete;
        return found;
    }
    const std::uint16_t sum = static_cast<std::uint16_t>((start[10] << 8) | start[11]);
    found.scan = checksum(start, words * 4) == sum ? Scan::kFrame : Scan::kBad;
    found.length = words * 4;
    return found;
}

std::optional<SimFrame> SimFrame::decode(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderSize || data[0] != kStart) return std::nullopt;
    const std::size_t words = (data[8] << 8) | data[9];
    if (size < kHeaderSize + words * 4) return std::nullopt;
    SimFrame frame;
    frame.sequence = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
    frame.flags = data[3];
    frame.deviceType = data[4];
    frame.deviceId = data[5];
    frame.command = static_cast<std::uint16_t>((data[6] << 8) | data[7]);
    frame.body.assign(data + kHeaderSize, data + kHeaderSize + words * 4);
    return frame;
}

}  // namespace sim
