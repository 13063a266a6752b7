#include "server/units/M4XSettings.h"

#include <cstring>

#include "server/model/records/BlockSwaps.h"

static_assert(kM4XSettingsSize == kRecordSize71);

void InitM4XSettings(M4XSettings& settings) {
    std::memset(&settings, 0, sizeof settings);
    settings.recordSize = kM4XSettingsSize;
    settings.word = 0xFFFFFFFF;
    // The firmware version an M4X ships with, until the unit reports its own.
    const std::uint8_t version[4] = {1, 0, 38, 0};
    std::memcpy(settings.version, version, sizeof settings.version);
}

bool IsValidM4XSettings(const M4XSettings& settings) {
    return HasRecordSize71(reinterpret_cast<const std::uint8_t*>(&settings));
}

void SwapM4XSettings(M4XSettings& settings) {
    SwapLongPair(reinterpret_cast<std::uint8_t*>(&settings));
}
