// What a Nimbra does with the reports that are its own; the rest are the record unit's and
// the shared layer's.
#include <cstring>
#include <string>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUNimbra.h"

using namespace TANDUServeLib;

bool CCOMTANDUNimbra::HandleModelReport(kdp::CKDPBinPacket& packet, ReportState& st) {
    if (HandleSharedReport(packet, st)) return true;
    NimbraUnitSettings& s = settings_;
    switch (packet.GetCommand()) {
        case unitcmd::kPodUpdate: {
            const auto bytes = packet.GetArgBytes(0);
            st.received = 1;
            // Only flags the record allows are taken; the mics follow only what is kept.
            if (bytes[0] > 1 || bytes[1] > 1 || bytes[3] > 1) return true;
            const std::uint8_t before[4] = {s.podType[0], s.podType[1], s.podType[2],
                                            s.usbBobPresent};
            s.podType[0] = bytes[0];
            s.podType[1] = bytes[1];
            s.podType[2] = bytes[2];
            s.usbBobPresent = bytes[3];
            st.changed = std::memcmp(before, bytes.data(), 4) != 0;
            st.reported = PRP_PODTYPE;
            // Position 3 has no microphones on this model: its byte is only kept.
            for (int position = 1; position <= 2; ++position) {
                const std::uint8_t type = s.podType[position - 1];
                if (type == 0) continue;
                for (int channel = 3 * position - 2; channel <= 3 * position; ++channel) {
                    auto& mic = mics_[static_cast<std::size_t>(channel - 1)];
                    if (!mic) continue;
                    mic->SetOnPod(type == POD_TYPE_POD);
                    mic->RequestFromUnit(PRP_ALL);
                }
            }
            return true;
        }
        default:
            return false;
    }
}
