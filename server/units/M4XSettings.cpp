#include "server/units/M4XSettings.h"

#include <cstring>

#include "server/model/records/BlockSwaps.h"

static_assert(kM4XSettingsSize == kRecordSize71);

void InitM4XSettings(M4XSettings& settings) {
    std::memset(&settings, 0, sizeof settings);
    settings.recordSize = kM4XSettingsSize;
}

bool IsValidM4XSettings(const M4XSettings& settings) {
    return HasRecordSize71(reinterpret_cast<const std::uint8_t*>(&settings));
}

void SwapM4XSettings(M4XSettings& settings) {
    SwapLongPair(reinterpret_cast<std::uint8_t*>(&settings));
}
