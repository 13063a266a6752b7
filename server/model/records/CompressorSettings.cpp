/*
 * Fills, range-checks and byte-swaps the compressor record. The ranges apply to host-order values,
 * so on a little-endian host a received record must be swapped before it is checked.
 */
#include "server/model/records/CompressorSettings.h"

#include "server/model/records/RecordByteOrder.h"

void InitCompressorSettings(CompressorSettings& settings) {
    settings = CompressorSettings{};
    // A record of zeros would fail the check, which wants a ratio from 1 and a release time from
    // 100.
    settings.ratio = 1;
    settings.attackTime = 1000;
    settings.releaseTime = 500;
}

bool IsValidCompressorSettings(const CompressorSettings& settings) {
    return settings.group <= 5 && settings.on <= 1 && settings.threshold >= -60 &&
           settings.threshold <= 20 && settings.gain <= 2000 && settings.ratio >= 1 &&
           settings.ratio <= 20 && settings.attackTime <= 10000 && settings.releaseTime >= 100 &&
           settings.releaseTime <= 2000;
}

void SwapCompressorSettings(CompressorSettings& settings) {
    settings.gain = SwapWord(settings.gain);
    settings.attackTime = SwapWord(settings.attackTime);
    settings.releaseTime = SwapWord(settings.releaseTime);
}
