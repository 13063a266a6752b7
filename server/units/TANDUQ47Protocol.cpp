// What a Q47 does on the unit's reports that is its own; the reports themselves are the
// record unit's and the shared layer's.
#include "server/model/TreeLock.h"
#include "server/units/TANDUQ47.h"

using namespace TANDUServeLib;

void CCOMTANDUQ47::FollowPods() {
    for (int pod = 0; pod < 3; ++pod) {
        if (settings_.podType[pod] == 0) continue;
        for (int mic = 3 * pod; mic < 3 * pod + 3; ++mic)
            if (mics_[static_cast<std::size_t>(mic)])
                mics_[static_cast<std::size_t>(mic)]->RequestFromUnit(PRP_ALL);
    }
}
