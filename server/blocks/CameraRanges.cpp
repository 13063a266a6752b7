#include "server/blocks/CameraRanges.h"

namespace blocks {

const CameraRanges* CameraRangesFor(int controlMode) {
    static const CameraRanges kSony{ValueRule::Range(-10000, 10000), ValueRule::Range(-2500, 2500),
                                    ValueRule::Range(660, 6500), ValueRule::Range(1, 7)};
    static const CameraRanges kCanon{ValueRule::Range(-10000, 10000), ValueRule::Range(-3000, 9000),
                                     ValueRule::Range(300, 4750), ValueRule::Range(1, 9)};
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
