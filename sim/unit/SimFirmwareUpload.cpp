/*
 * Plays the receiving end of a firmware upload: it recognises the blocks, works out progress from
 * the item and total packed in each block's value, and builds the report to send back. Separately,
 * it walks a firmware archive to find the version of a named image. It keeps no state between
 * calls, so each report depends on its block and reporter alone.
 */
#include "sim/unit/SimFirmwareUpload.h"

#include <cctype>
#include <cstring>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimRecord.h"

namespace sim {

namespace {

std::uint8_t Item(const SimFrame& frame) {
    return static_cast<std::uint8_t>(frame.value() & 0xFF);
}

// The total sits in bits 8 to 15, above the item: a value of 0x0A03 is item 3 of 10.
std::uint8_t Total(const SimFrame& frame) {
    return static_cast<std::uint8_t>(frame.value() >> 8);
}

}  // namespace

bool SimFirmwareUpload::Takes(const SimFrame& frame) {
    return frame.command == kdp::cmd::PUTGET && !frame.isRequest() && frame.group() == kUploadGroup;
}

bool SimFirmwareUpload::PastHalf(const SimFrame& frame) {
    // The half is rounded down: of 10 blocks, 6 to 9 qualify; of 5, blocks 3 and 4.
    return Item(frame) > Total(frame) / 2 && Item(frame) < Total(frame);
}

SimFrame SimFirmwareUpload::Report(const SimReporter& reporter, std::uint8_t channel,
                                   std::uint8_t status, std::uint8_t percent,
                                   const std::string& text) {
    SimFrame frame;
    frame.deviceType = reporter.deviceType;
    frame.deviceId = reporter.deviceId;
    frame.command = kdp::cmd::DUPDATE;
    // Group 15, channel 3, status 1 and 30 percent give 0x0F03011E.
    frame.setWord(0, (std::uint32_t{kUploadGroup} << 24) | (std::uint32_t{channel} << 16) |
                         (std::uint32_t{status} << 8) | percent);
    // The text, big-endian in whole words, padded with zeros.
    for (std::size_t word = 0; word < kTextChars / 4; ++word) {
        // "Writing" fills two words, 0x57726974 and 0x696E6700; the other thirteen are zero. Text
        // beyond 60 characters is dropped.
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

std::string_view SimFirmwareUpload::OsImageName(std::uint8_t deviceType) {
    switch (deviceType) {
        case 19:
            return "OrvantaM7Xos.xrw";
        case 20:
            return "OrvantaM9Xos.xrw";
        default:
            return {};
    }
}

// The archive: magic 1415 and the item count (16-bit each, big-endian), then per item
// its name's length and name, twelve bytes of date, time and size (the last four), and
// the image; an image begins with "ZMBN" and its four version bytes.
std::optional<std::array<std::uint8_t, 4>> SimFirmwareUpload::ImageVersion(const Bytes& archive,
                                                                           std::string_view name) {
    constexpr std::uint16_t kArchiveMagic = 1415;
    constexpr char kImageMagic[] = "ZMBN";
    // Reads without a bounds check, so the caller must first make sure that the name lies inside
    // the archive.
    const auto same = [&](std::size_t at, std::size_t length) {
        if (length != name.size()) return false;
        for (std::size_t i = 0; i < length; ++i)
            if (std::tolower(archive[at + i]) != std::tolower(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    };
    if (name.empty() || archive.size() < 4 || readU16(archive, 0) != kArchiveMagic)
        return std::nullopt;
    const std::size_t count = readU16(archive, 2);
    std::size_t at = 4;
    for (std::size_t item = 0; item < count; ++item) {
        if (at >= archive.size()) return std::nullopt;
        const std::size_t length = archive[at++];
        // Subtracting is sound because at never exceeds the size here. The check covers the name
        // and the twelve bytes after it, which are read next.
        if (archive.size() - at < length + 12) return std::nullopt;
        const bool wanted = same(at, length);
        at += length;
        const std::size_t size = std::size_t{archive[at + 8]} << 24 |
                                 std::size_t{archive[at + 9]} << 16 |
                                 std::size_t{archive[at + 10]} << 8 | archive[at + 11];
        at += 12;
        // Skipped images must fit as well, or at would run past the end.
        if (archive.size() - at < size) return std::nullopt;
        if (wanted) {
            // Eight bytes hold the magic and the version. A matching name with a bad image ends
            // the search; later items are not tried.
            if (size < 8 || std::memcmp(archive.data() + at, kImageMagic, 4) != 0)
                return std::nullopt;
            return std::array<std::uint8_t, 4>{archive[at + 4], archive[at + 5], archive[at + 6],
                                               archive[at + 7]};
        }
        at += size;
    }
    return std::nullopt;
}

Bytes SimFirmwareUpload::Progress(const SimReporter& reporter, const SimFrame& block) {
    const std::uint8_t item = Item(block);
    const std::uint8_t total = Total(block);
    // A zero total is caught here, before the division. Item 10 of 10 reports success, while item
    // 3 of 10 reports 30 percent; a writing report never exceeds 99.
    if (total == 0 || item >= total)
        return Report(reporter, block.channel(), kDoneStatus, 100, "SUCCESS").encode();
    const auto percent = static_cast<std::uint8_t>(item * 100 / total);
    return Report(reporter, block.channel(), kWritingStatus, percent, "Writing").encode();
}

}  // namespace sim
