// What a Q47 sends for its own properties and what it does with its own reports; the
// rest is the record unit's.
#include <cstring>
#include <string>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUQ47.h"

using namespace TANDUServeLib;

namespace {

// Unit commands only this model knows.
enum Command : std::uint16_t {
    kCamCtrlMode = 50,
    kCamTrack = 57,
    kCamBaud = 60,
    kCamFlow = 61,
    kSilencePrst = 75,
    kCamSwitchLag = 76,
    kTm = 121,
};

}  // namespace

void CCOMTANDUQ47::SendProperty(EPropertyOrd ordinal) {
    if (SendCommonProperty(ordinal) || SendReferenceProperty(ordinal)) return;
    CTreeGuard guard(*this);
    const Q47UnitSettings& s = settings_;
    switch (ordinal) {
        case PRP_CAMTRACKENABLE:
            return SendCommand(kCamTrack, s.camTrack);
        case PRP_CAMCTRLMODE:
            return SendCommand(kCamCtrlMode, s.camCtrlMode);
        case PRP_CAMPORTBAUD:
            return SendCommand(kCamBaud, FieldAt<std::uint32_t>(40));
        case PRP_CAMPORTFLOW:
            return SendCommand(kCamFlow, s.camPortFlow);
        case PRP_SWITCHTIMELAG:
            return SendCommand(kCamSwitchLag, FieldAt<std::uint16_t>(45));
        case PRP_SILENCEVIEW:
            return SendCommand(kSilencePrst, s.silenceView);
        case PRP_TELCOMODE:
            return SendCommand(kTm, s.telcoMode);
        default:
            return;
    }
}

bool CCOMTANDUQ47::HandleModelReport(kdp::CKDPBinPacket& packet, ReportState& st) {
    if (HandleReferenceReport(packet, st)) return true;
    Q47UnitSettings& s = settings_;
    auto byte = [&](EPropertyOrd ordinal, std::uint8_t& member) {
        UpdateByteFromArg(ordinal, st.reported, packet, 0, st.changed, st.received, member);
    };
    switch (packet.GetCommand()) {
        case kCamCtrlMode:
            byte(PRP_CAMCTRLMODE, s.camCtrlMode);
            return true;
        case kCamTrack:
            byte(PRP_CAMTRACKENABLE, s.camTrack);
            return true;
        case kCamBaud: {
            std::int32_t value = FieldAt<std::int32_t>(40);
            UpdateLongFromArg(PRP_CAMPORTBAUD, st.reported, packet, 0, st.changed, st.received,
                              value);
            StoreAt(40, value);
            return true;
        }
        case kCamFlow:
            byte(PRP_CAMPORTFLOW, s.camPortFlow);
            return true;
        case kSilencePrst:
            byte(PRP_SILENCEVIEW, s.silenceView);
            return true;
        case kCamSwitchLag: {
            std::uint16_t value = FieldAt<std::uint16_t>(45);
            UpdateUShortFromArg(PRP_SWITCHTIMELAG, st.reported, packet, 0, st.changed,
                                st.received, value);
            StoreAt(45, value);
            return true;
        }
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
        case kTm:
            byte(PRP_TELCOMODE, s.telcoMode);
            return true;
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
