// What a Q47 sends for its own properties and what it does with its own reports; the
// commands every model shares are the unit model's.
#include <cstring>
#include <string>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/locator/TANDULocator.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUQ47.h"

using namespace TANDUServeLib;

namespace {

// Unit commands of this model alone.
enum Command : std::uint16_t {
    kEnetAddr = 21,
    kEnetSubn = 22,
    kEnetGate = 23,
    kEnetDnsa = 24,
    kEnetDhcp = 25,
    kEnetDns = 26,
    kCamCtrlMode = 50,
    kCamTrack = 57,
    kCamBaud = 60,
    kCamFlow = 61,
    kSilencePrst = 75,
    kCamSwitchLag = 76,
    kHConf = 123,
    kTelSet = 148,
};

}  // namespace

void CCOMTANDUQ47::SendProperty(EPropertyOrd ordinal) {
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
        case PRP_IPDHCP:
            return SendCommand(kEnetDhcp, s.network.dhcp);
        case PRP_IPADDR:
        case PRP_IPSUBNET:
        case PRP_IPGATEWAY:
        case PRP_IPDNSADDR: {
            const std::uint16_t command = ordinal == PRP_IPADDR      ? kEnetAddr
                                          : ordinal == PRP_IPSUBNET  ? kEnetSubn
                                          : ordinal == PRP_IPGATEWAY ? kEnetGate
                                                                     : kEnetDnsa;
            const std::size_t offset = ordinal == PRP_IPADDR      ? 49
                                       : ordinal == PRP_IPSUBNET  ? 53
                                       : ordinal == PRP_IPGATEWAY ? 57
                                                                  : 62;
            std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(command, 0);
            if (!packet) return;
            packet->SetArgFromNetwork(0, FieldAt<std::uint32_t>(offset));
            SendPacket(packet, kSendMode);
            return;
        }
        case PRP_IPDNS:
            return SendCommand(kEnetDns, s.network.dnsMode);
        case PRP_HEADSETCONF:
            return SendCommand(
                kHConf, (std::uint32_t{FieldAt<std::uint16_t>(350)} << 16) +
                            (std::uint32_t{static_cast<std::uint8_t>(s.headsetGainSpk)} << 8) +
                            static_cast<std::uint8_t>(s.headsetGainMic));
        case PRP_TELSET:
            return SendCommand(kTelSet, s.telSet);
        default:
            SendCommonProperty(ordinal);
            return;
    }
}

void CCOMTANDUQ47::TellLocatorOfUnit() {
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return;
    std::string name;
    std::uint32_t address = 0;
    {
        CTreeGuard guard(*this);
        name.assign(settings_.name, strnlen(settings_.name, 16));
        address = FieldAt<std::uint32_t>(49);
    }
    locator->UpdateNetworkUnit(name, address);
}

bool CCOMTANDUQ47::HandleModelReport(kdp::CKDPBinPacket& packet, EPropertyOrd& reported,
                                     int& changed, int& received, bool& always, bool& tellLocator) {
    Q47UnitSettings& s = settings_;
    auto byte = [&](EPropertyOrd ordinal, std::uint8_t& member) {
        UpdateByteFromArg(ordinal, reported, packet, 0, changed, received, member);
    };
    auto word = [&](EPropertyOrd ordinal, std::size_t offset) {
        std::uint16_t value = FieldAt<std::uint16_t>(offset);
        UpdateUShortFromArg(ordinal, reported, packet, 0, changed, received, value);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + offset, &value, sizeof value);
    };
    auto longField = [&](EPropertyOrd ordinal, std::size_t offset) {
        std::int32_t value = FieldAt<std::int32_t>(offset);
        UpdateLongFromArg(ordinal, reported, packet, 0, changed, received, value);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + offset, &value, sizeof value);
    };
    auto netLong = [&](EPropertyOrd ordinal, std::size_t offset) {
        std::uint32_t value = FieldAt<std::uint32_t>(offset);
        UpdateNetLongFromArg(ordinal, reported, packet, 0, changed, received, value);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + offset, &value, sizeof value);
    };
    switch (packet.GetCommand()) {
        case kEnetAddr:
            netLong(PRP_IPADDR, 49);
            tellLocator = true;
            return true;
        case kEnetSubn:
            netLong(PRP_IPSUBNET, 53);
            return true;
        case kEnetGate:
            netLong(PRP_IPGATEWAY, 57);
            return true;
        case kEnetDnsa: {
            netLong(PRP_IPDNSADDR, 62);
            const std::uint32_t zero = 0;
            std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + 66, &zero, sizeof zero);
            return true;
        }
        case kEnetDhcp:
            byte(PRP_IPDHCP, s.network.dhcp);
            return true;
        case kEnetDns:
            byte(PRP_IPDNS, s.network.dnsMode);
            return true;
        case kCamCtrlMode:
            byte(PRP_CAMCTRLMODE, s.camCtrlMode);
            return true;
        case kCamTrack:
            byte(PRP_CAMTRACKENABLE, s.camTrack);
            return true;
        case kCamBaud:
            longField(PRP_CAMPORTBAUD, 40);
            return true;
        case kCamFlow:
            byte(PRP_CAMPORTFLOW, s.camPortFlow);
            return true;
        case kSilencePrst:
            byte(PRP_SILENCEVIEW, s.silenceView);
            return true;
        case kCamSwitchLag:
            word(PRP_SWITCHTIMELAG, 45);
            return true;
        case kHConf: {
            const std::uint32_t arg = packet.GetArg(0);
            const auto pinout = static_cast<std::uint16_t>(arg >> 16);
            const auto speaker = static_cast<std::int8_t>((arg >> 8) & 0xFF);
            const auto mic = static_cast<std::int8_t>(arg & 0xFF);
            changed = pinout != FieldAt<std::uint16_t>(350) || speaker != s.headsetGainSpk ||
                      mic != s.headsetGainMic;
            std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + 350, &pinout, sizeof pinout);
            s.headsetGainSpk = speaker;
            s.headsetGainMic = mic;
            received = 1;
            reported = PRP_HEADSETCONF;
            return true;
        }
        case kCmdPodUpdate: {
            const auto bytes = packet.GetArgBytes(0);
            const std::uint8_t before[4] = {s.podType[0], s.podType[1], s.podType[2],
                                            s.usbBobPresent};
            s.podType[0] = bytes[0];
            s.podType[1] = bytes[1];
            s.podType[2] = bytes[2];
            s.usbBobPresent = bytes[3];
            changed = std::memcmp(before, bytes.data(), 4) != 0;
            received = 1;
            reported = PRP_PODTYPE;
            for (int pod = 0; pod < 3; ++pod) {
                if (s.podType[pod] == 0) continue;
                for (int mic = 3 * pod; mic < 3 * pod + 3; ++mic)
                    if (mics_[static_cast<std::size_t>(mic)])
                        mics_[static_cast<std::size_t>(mic)]->RequestFromUnit(PRP_ALL);
            }
            return true;
        }
        case kTelSet:
            byte(PRP_TELSET, s.telSet);
            always = true;
            return true;
        default:
            return false;
    }
}
