/*
 * Holds one fixed set of camera limits per control mode and hands out a pointer to it.
 */
#include "server/blocks/CameraRanges.h"

namespace blocks {

const CameraRanges* CameraRangesFor(int controlMode) {
    // Static, so the returned pointer stays valid after the call. The values are positional: pan,
    // tilt, zoom, channel, as the struct declares them.
    static const CameraRanges kSony{
        rows::ValueRule::Range(-10000, 10000), rows::ValueRule::Range(-2500, 2500),
        rows::ValueRule::Range(660, 6500), rows::ValueRule::Range(1, 7)};
    static const CameraRanges kCanon{
        rows::ValueRule::Range(-10000, 10000), rows::ValueRule::Range(-3000, 9000),
        rows::ValueRule::Range(300, 4750), rows::ValueRule::Range(1, 9)};
    switch (controlMode) {
        case 0:
            return &kSony;
        case 1:
            return &kCanon;
        default:
            return nullptr;
    }
}

}  // namespace blocks
