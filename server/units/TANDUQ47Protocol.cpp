// What a Q47 sends for its own properties and what it does with its own reports; the
// rest is the record unit's.
#include <cstring>
#include <string>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUQ47.h"

using namespace TANDUServeLib;

void CCOMTANDUQ47::SendProperty(EPropertyOrd ordinal) {
    if (SendCommonProperty(ordinal)) return;
    SendReferenceProperty(ordinal);
}

bool CCOMTANDUQ47::HandleModelReport(kdp::CKDPBinPacket& packet, ReportState& st) {
    if (HandleReferenceReport(packet, st)) return true;
    Q47UnitSettings& s = settings_;
    switch (packet.GetCommand()) {
        case unitcmd::kTimeLocale: {
            // The unit's zone is compared, never taken: the record stays the PC's choice.
            const bool differs =
                packet.GetArg(0) != s.daylight ||
                static_cast<std::int32_t>(packet.GetArg(1)) != FieldAt<std::int32_t>(kTimeZone) ||
                packet.GetArgText(2, 32) !=
                    std::string(s.timeZoneName, strnlen(s.timeZoneName, 32));
            st.changed = differs ? 1 : 0;
            st.received = 1;
            st.reported = PRP_TIMEZONE;
            return true;
        }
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
