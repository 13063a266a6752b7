// What a Q47 does with the reports that are its own; the rest are the record unit's and
// the shared layer's.
#include <cstring>
#include <string>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUQ47.h"

using namespace TANDUServeLib;

bool CCOMTANDUQ47::HandleModelReport(kdp::CKDPBinPacket& packet, ReportState& st) {
    if (HandleSharedReport(packet, st)) return true;
    Q47UnitSettings& s = settings_;
    switch (packet.GetCommand()) {
        case unitcmd::kPodUpdate: {
            const auto bytes = packet.GetArgBytes(0);
            const std::uint8_t before[4] = {s.podType[0], s.podType[1], s.podType[2],
                                            s.usbBobPresent};
            s.podType[0] = bytes[0];
            s.podType[1] = bytes[1];
            s.podType[2] = bytes[2];
            s.usbBobPresent = bytes[3];
            st.changed = std::memcmp(before, bytes.data(), 4) != 0;
            st.received = 1;
            st.reported = PRP_PODTYPE;
            for (int pod = 0; pod < 3; ++pod) {
                if (s.podType[pod] == 0) continue;
                for (int mic = 3 * pod; mic < 3 * pod + 3; ++mic)
                    if (mics_[static_cast<std::size_t>(mic)])
                        mics_[static_cast<std::size_t>(mic)]->RequestFromUnit(PRP_ALL);
            }
            return true;
        }
        default:
            return false;
    }
}
