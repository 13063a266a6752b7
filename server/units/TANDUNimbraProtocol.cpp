// What a Nimbra does on the unit's reports that is its own; the reports themselves are the
// record unit's and the shared layer's.
#include "server/model/TreeLock.h"
#include "server/units/TANDUNimbra.h"

using namespace TANDUServeLib;

void CCOMTANDUNimbra::FollowPods() {
    // Position 3 has no microphones on this model: its byte is only kept.
    for (int position = 1; position <= 2; ++position) {
        const std::uint8_t type = settings_.podType[position - 1];
        if (type == 0) continue;
        for (int channel = 3 * position - 2; channel <= 3 * position; ++channel) {
            auto& mic = mics_[static_cast<std::size_t>(channel - 1)];
            if (!mic) continue;
            mic->SetOnPod(type == POD_TYPE_POD);
            mic->RequestFromUnit(PRP_ALL);
        }
    }
}
