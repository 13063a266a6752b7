#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/unit/SimFrame.h"

namespace sim {

// Who sends the upload's reports: the unit's device type and id as its frames carry
// them. All the upload needs of the unit, so it does not depend on the unit itself.
struct SimReporter {
    std::uint8_t deviceType = 0;
    std::uint8_t deviceId = 0;
};

// A unit's side of a firmware upload: the blocks come as PUTGET writes to the
// firmware group, and after each one the unit reports its progress with DUPDATE,
// after the last one the final status 255 with "SUCCESS".
class SimFirmwareUpload {
  public:
    static constexpr std::uint8_t kUploadGroup = 15;
    static constexpr std::uint8_t kDoneStatus = 255;
    static constexpr std::uint8_t kWritingStatus = 1;
    static constexpr std::size_t kTextChars = 60;

    // Whether `frame` is a block of an upload (a PUTGET write to the firmware group).
    static bool Takes(const SimFrame& frame);
    // Whether the block is past the middle of its upload and not its last.
    static bool PastHalf(const SimFrame& frame);
    // The DUPDATE report the unit sends after the block.
    static Bytes Progress(const SimReporter& reporter, const SimFrame& block);
    // A DUPDATE report: group, channel, status and percent in the first word, the text
    // after it.
    static SimFrame Report(const SimReporter& reporter, std::uint8_t channel, std::uint8_t status,
                           std::uint8_t percent, const std::string& text);

    // The channel of the firmware upload (others carry the skin or the M4X firmware).
    static constexpr std::uint8_t kFirmwareChannel = 3;
    // Offset of the four firmware version bytes in the Q45's and the Q47's own record.
    static constexpr std::size_t kRecordVersionAt = 25;
    // The operating-system image a model's firmware archive carries; empty for a model
    // without one.
    static std::string_view OsImageName(std::uint8_t deviceType);
    // The version of the image `name` (any letter case) in a firmware archive: the four
    // bytes after its magic. None for bytes that are no archive, or without that image.
    static std::optional<std::array<std::uint8_t, 4>> ImageVersion(const Bytes& archive,
                                                                   std::string_view name);
};

}  // namespace sim
