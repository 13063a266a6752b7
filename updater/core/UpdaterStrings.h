#pragma once

#include <cstdint>
#include <span>

#include "updater/core/StringTable.h"

namespace updater {

// Numbers of the updater's own texts.
enum UpdaterStringId : std::uint32_t {
    kStrDatabaseError = 11041,
    kStrDeviceReadWriteError = 11042,
    kStrOnlyOneDevice = 11108,
    kStrUnknown = 11115,
    kStrDfuUpdateException = 11117,
    kStrError = 12008,
    kStrWarning = 12021,
};

// The updater's string table (its windows add their texts here).
std::span<const StringEntry> updaterStrings();

}  // namespace updater
