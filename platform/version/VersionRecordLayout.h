#pragma once

#include <cstdint>

namespace platform {

// The version record as it lies in section ".vantorel_version" of a binary: a tag,
// then the four version numbers in the binary's own byte order.
struct VersionRecordLayout {
    char tag[8];  // "VTVERS1"
    std::uint16_t parts[4];
};
static_assert(sizeof(VersionRecordLayout) == 16);

inline constexpr char kVersionRecordSection[] = ".vantorel_version";

}  // namespace platform
