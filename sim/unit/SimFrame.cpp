#include "sim/unit/SimFrame.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

// Commands whose first argument word is an address word.
constexpr std::uint16_t kAddressed[] = {
    1,   5,   8,   9,   10,  12,  18,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    39,  41,  45,  46,  47,  48,  49,  53,  54,  55,  59,  62,  63,  66,  67,  69,  74,  80,
    81,  82,  83,  84,  85,  86,  93,  95,  96,  99,  105, 106, 107, 108, 109, 110, 111, 112,
    113, 114, 115, 116, 117, 118, 120, 124, 125, 126, 128, 131, 132, 133, 134, 135, 136, 137,
    147, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 200, 201, 202,
    203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218};

}  // namespace

bool isAddressedCommand(std::uint16_t command) {
    return std::find(std::begin(kAddressed), std::end(kAddressed), command) != std::end(kAddressed);
}

std::uint32_t SimFrame::word(std::size_t index) const {
    const std::size_t at = index * 4;
    if (at + 4 > body.size()) return 0;
    return (std::uint32_t{body[at]} << 24) | (std::uint32_t{body[at + 1]} << 16) |
           (std::uint32_t{body[at + 2]} << 8) | body[at + 3];
}

void SimFrame::setWord(std::size_t index, std::uint32_t value) {
    const std::size_t at = index * 4;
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
    const std::size_t words = ((start[8] << 8) | start[9]) + 3;
    const std::uint16_t command = static_cast<std::uint16_t>((start[6] << 8) | start[7]);
    const bool block = command == kCmdPutGet || command == kCmdPutGetXl;
    if (words > (block ? kMaxBlockWords : kMaxWords)) {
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
