#include "sim/unit/SimFirmwareUpload.h"

#include "server/core/kdp/KDPCommandIds.h"

namespace sim {

namespace {

std::uint8_t Item(const SimFrame& frame) {
    return static_cast<std::uint8_t>(frame.value() & 0xFF);
}

std::uint8_t Total(const SimFrame& frame) {
    return static_cast<std::uint8_t>(frame.value() >> 8);
}

}  // namespace

bool SimFirmwareUpload::Takes(const SimFrame& frame) {
    return frame.command == kdp::cmd::PUTGET && !frame.isRequest() && frame.group() == kUploadGroup;
}

bool SimFirmwareUpload::PastHalf(const SimFrame& frame) {
    return Item(frame) > Total(frame) / 2 && Item(frame) < Total(frame);
}

SimFrame SimFirmwareUpload::Report(const SimReporter& reporter, std::uint8_t channel,
                                   std::uint8_t status, std::uint8_t percent,
                                   const std::string& text) {
    SimFrame frame;
    frame.deviceType = reporter.deviceType;
    frame.deviceId = reporter.deviceId;
    frame.command = kdp::cmd::DUPDATE;
    frame.setWord(0, (std::uint32_t{kUploadGroup} << 24) | (std::uint32_t{channel} << 16) |
                         (std::uint32_t{status} << 8) | percent);
    // The text, big-endian in whole words, padded with zeros.
    for (std::size_t word = 0; word < kTextChars / 4; ++word) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t at = word * 4 + k;
            const std::uint8_t byte = at < text.size() ? static_cast<std::uint8_t>(text[at]) : 0;
            value |= std::uint32_t{byte} << (24 - 8 * k);
        }
        frame.setWord(1 + word, value);
    }
    return frame;
}

Bytes SimFirmwareUpload::Progress(const SimReporter& reporter, const SimFrame& block) {
    const std::uint8_t item = Item(block);
    const std::uint8_t total = Total(block);
    if (total == 0 || item >= total)
        return Report(reporter, block.channel(), kDoneStatus, 100, "SUCCESS").encode();
    const auto percent = static_cast<std::uint8_t>(item * 100 / total);
    return Report(reporter, block.channel(), kWritingStatus, percent, "Writing").encode();
}

}  // namespace sim
