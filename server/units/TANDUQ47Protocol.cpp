// What a Q47 sends for its properties and what it does with the unit's reports.
#include <cmath>
#include <cstring>
#include <string>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/locator/TANDULocator.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUQ47.h"

using namespace TANDUServeLib;

namespace {

constexpr std::size_t kBlockSize = 384;
constexpr std::uint32_t kReportTimeoutMs = 6000;
constexpr int kSendMode = 2;
constexpr int kRequestMode = 1;
constexpr std::uint16_t kLogReplyValue = 257;

// Unit commands of this model.
enum Command : std::uint16_t {
    kBaud = 2,
    kFlow = 4,
    kGate = 6,
    kGReport = 7,
    kLabel = 8,
    kUid = 13,
    kLvlReportEn = 16,
    kPutGet = 18,
    kEnetAddr = 21,
    kEnetSubn = 22,
    kEnetGate = 23,
    kEnetDnsa = 24,
    kEnetDhcp = 25,
    kEnetDns = 26,
    kCountry = 40,
    kCamCtrlMode = 50,
    kCamTrack = 57,
    kFreqTable = 58,
    kCamBaud = 60,
    kCamFlow = 61,
    kAecRef = 68,
    kSilencePrst = 75,
    kCamSwitchLag = 76,
    kLogMask = 97,
    kTimeLocale = 101,
    kVolume = 103,
    kUClock = 104,
    kGMute = 119,
    kTm = 121,
    kHConf = 123,
    kRid = 129,
    kPodUpdate = 130,
    kControlMode = 138,
    kRadioEn = 141,
    kRadioScan = 142,
    kRadioScanRes = 143,
    kRadioStatEn = 144,
    kRadioStats = 145,
    kTelSet = 148,
};

}  // namespace

void CCOMTANDUQ47::SendCommand(std::uint16_t command, std::uint32_t argument) {
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(command, 0);
    if (!packet) return;
    packet->SetArg(0, argument);
    if (command == kGReport || command == kLvlReportEn) packet->SetTimeout(kReportTimeoutMs);
    SendPacket(packet, kSendMode);
}

void CCOMTANDUQ47::SendRecordRequest() {
    std::shared_ptr<kdp::CKDPBinPacket> request = kdp::NewKDPPutGetRequest(0, kUnitGroup, 0, 1);
    if (request) SendPacket(request, kRequestMode);
}

void CCOMTANDUQ47::SendWholeRecord(bool announcePending) {
    CTreeGuard guard(*this);
    // The unit reports levels only when a client asks for them; the whole record never
    // turns them on.
    Q47UnitSettings wire = settings_;
    wire.levelReportEnable = 0;
    SwapQ47UnitSettings(wire);
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPPutGetBlock(
        0, kUnitGroup, 0, reinterpret_cast<const std::uint8_t*>(&wire), sizeof wire, kBlockSize);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, kSendMode) && announcePending) SetQuality(QUALITY_PENDING_UP, 1);
}

void CCOMTANDUQ47::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    const Q47UnitSettings& s = settings_;
    switch (ordinal) {
        case PRP_ALL:
        case PRP_COMPANY:
        case PRP_LOCATION:
        case PRP_ROOM:
        case PRP_TELNETUSER:
        case PRP_TELNETPASS:
        case PRP_IPFILTER:
        case PRP_TIME1:
        case PRP_TIME2:
        case PRP_TELNETPORT:
            SendWholeRecord(ordinal == PRP_ALL);
            if (ordinal == PRP_ALL && FieldAt<std::uint32_t>(21) == 0) SendRecordRequest();
            return;
        case PRP_NAME: {
            std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kLabel, 0);
            if (!packet) return;
            packet->SetAddress(0, kUnitGroup, 0);
            packet->SetArgText(1, std::string(s.name, strnlen(s.name, 16)), 16);
            SendPacket(packet, kSendMode);
            return;
        }
        case PRP_BAUDRATE:
            return SendCommand(kBaud, FieldAt<std::uint32_t>(31));
        case PRP_FLOWCONTROL:
            return SendCommand(kFlow, s.flowControl);
        case PRP_GATEREPORT:
            return SendCommand(kGReport, s.gateReport);
        case PRP_REPORTRATE:
            return SendCommand(kLvlReportEn, s.levelReportEnable);
        case PRP_COUNTRY:
            return SendCommand(kCountry, s.country);
        case PRP_AECREF:
            return SendCommand(kAecRef, (std::uint32_t{s.aecRef} << 16) + GRP_OUTPUT);
        case PRP_CAMTRACKENABLE:
            return SendCommand(kCamTrack, s.camTrack);
        case PRP_CAMCTRLMODE:
            return SendCommand(kCamCtrlMode, s.camCtrlMode);
        case PRP_CAMPORTBAUD:
            return SendCommand(kCamBaud, FieldAt<std::uint32_t>(40));
        case PRP_CAMPORTFLOW:
            return SendCommand(61, s.camPortFlow);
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
        case PRP_DAYLIGHT:
        case PRP_TIMEZONE: {
            std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kTimeLocale, 0);
            if (!packet) return;
            packet->SetArg(0, s.daylight);
            packet->SetArg(1, static_cast<std::uint32_t>(FieldAt<std::int32_t>(143)));
            packet->SetArgText(2, std::string(s.timeZoneName, strnlen(s.timeZoneName, 32)), 32);
            SendPacket(packet, kSendMode);
            return;
        }
        case PRP_LOG: {
            const std::uint8_t clear = 0;
            std::shared_ptr<kdp::CKDPBinPacket> packet =
                kdp::NewKDPPutGetBlock(1, kUnitGroup, 1, &clear, 1, kBlockSize);
            if (packet) SendPacket(packet, kSendMode);
            return;
        }
        case PRP_LOGMASK:
            return SendCommand(kLogMask, FieldAt<std::uint16_t>(187));
        case PRP_TELCOMODE:
            return SendCommand(kTm, s.telcoMode);
        case PRP_HEADSETCONF:
            return SendCommand(
                kHConf, (std::uint32_t{FieldAt<std::uint16_t>(350)} << 16) +
                            (std::uint32_t{static_cast<std::uint8_t>(s.headsetGainSpk)} << 8) +
                            static_cast<std::uint8_t>(s.headsetGainMic));
        case PRP_VOLUME:
            return SendCommand(kVolume, static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                            std::lround(static_cast<double>(volume_) * 100.0))));
        case PRP_MUTE: {
            const std::uint8_t mute = AggregateMute();
            SendCommand(kGMute, (std::uint32_t{GRP_MIC} << 16) + mute);
            SetMicsMuteFromUnit(mute);
            return;
        }
        case PRP_FREQTABLE:
            return SendCommand(kFreqTable, s.freqTable);
        case PRP_RID:
            return SendCommand(kRid, s.radioId);
        case PRP_TCCTRLMODE:
            return SendCommand(kControlMode, s.tcCtrlMode);
        case PRP_RADIOEN:
            return SendCommand(kRadioEn, s.radioEnable);
        case PRP_RADIOSTATEN:
            return SendCommand(kRadioStatEn, s.radioStatsEnable);
        case PRP_RADIOSCAN:
            return SendCommand(kRadioScan, 0);
        case PRP_TELSET:
            return SendCommand(kTelSet, s.telSet);
        default:
            return;
    }
}

void CCOMTANDUQ47::SetMicsMuteFromUnit(std::uint8_t mute) {
    CTreeGuard guard(*this);
    settings_.unitMute = mute;
    SetAggregateMute(mute);
    for (auto& mic : mics_)
        if (mic) mic->SetMuteFromUnit(mute);
}

HRESULT CCOMTANDUQ47::put_Mute(EOnOffToggle value) {
    if (static_cast<std::uint32_t>(value) > TGL_TOGGLE)
        return ReportError("Value must be between OFF(0) and TOGGLE(2).", kRefusedCode);
    CTreeGuard guard(*this);
    // The held value changes before it is sent, and a toggle is resolved against it.
    const std::uint8_t held = AggregateMute();
    const std::uint8_t mute = value == TGL_TOGGLE ? static_cast<std::uint8_t>(held == 0 ? 1 : 0)
                                                  : static_cast<std::uint8_t>(value);
    if (mute == held) return platform::com::S_OK;
    SetAggregateMute(mute);
    settings_.unitMute = mute;
    SetDirty(true);
    SendProperty(PRP_MUTE);
    return platform::com::S_OK;
}

void CCOMTANDUQ47::RequestFromUnit(int flag) {
    switch (flag) {
        case PRP_ALL: {
            std::shared_ptr<kdp::CKDPBinPacket> request =
                kdp::NewKDPPutGetRequest(0, kUnitGroup, 0, 1);
            if (!request || !SendPacket(request, kRequestMode)) return;
            std::shared_ptr<kdp::CKDPBinPacket> clock = kdp::NewKDPRequest(kUClock);
            if (!clock || !SendPacket(clock, kRequestMode)) return;
            SetQuality(QUALITY_PENDING_DOWN, 1);
            return;
        }
        case PRP_LOG: {
            std::shared_ptr<kdp::CKDPBinPacket> request =
                kdp::NewKDPPutGetRequest(1, kUnitGroup, 0, 1);
            if (!request) return;
            request->SetSource(PacketSource());
            request->SetTimeout(request->GetLongTimeout());
            if (SendPacket(request, kRequestMode)) SetQuality(QUALITY_PENDING_DOWN, 1);
            return;
        }
        case PRP_UNITID: {
            std::shared_ptr<kdp::CKDPBinPacket> request = kdp::NewKDPRequest(kUid);
            if (request) SendPacket(request, kRequestMode);
            return;
        }
        default:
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

void CCOMTANDUQ47::ReportInvalidRecord(const std::string& text) {
    // Only the unit at the top of its tree speaks to the clients.
    if (GetParent() != nullptr || GetDepth() != 0) return;
    CTANDUUnitObj::OnAsyncError(kInvalidRecord, text);
}

void CCOMTANDUQ47::HandleRecordReply(const kdp::CKDPBinPacket& packet) {
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (packet.GetDataLength() == 0) {
        RequestFromUnit(PRP_ALL);
        SetQuality(quality, 1);
        return;
    }
    if (packet.GetDataLength() < sizeof(Q47UnitSettings)) {
        SetQuality(quality, 1);
        return;
    }
    Q47UnitSettings received;
    std::memcpy(&received, packet.GetData(), sizeof received);
    SwapQ47UnitSettings(received);
    if (!IsValidQ47UnitSettings(received)) {
        ReportInvalidRecord("Group:U Invalid TANDU unit object");
        SetQuality(quality, 1);
        return;
    }
    bool changed = false;
    {
        CTreeGuard guard(*this);
        quality = GetBaseQuality();
        if (std::memcmp(&received, &settings_, sizeof received) != 0) {
            settings_ = received;
            SetAggregateMute(received.unitMute);
            changed = true;
        }
    }
    SetQuality(quality, 1);
    if (changed) {
        TellLocatorOfUnit();
        FireDataChanged(PRP_ALL, 0);
    }
}

bool CCOMTANDUQ47::HandleUnitReport(const PacketPtr& packetPtr) {
    kdp::CKDPBinPacket& packet = *packetPtr;
    if (packet.GetCommand() == kPutGet) {
        if (packet.GetGroup() != kUnitGroup) return false;
        if (packet.GetChannel() == 0) {
            HandleRecordReply(packet);
            return true;
        }
        if (packet.GetChannel() == 1 && packet.GetValue() != kLogReplyValue) {
            packet.SetTaken(true);
            return true;
        }
        return false;
    }
    bool tellLocator = false;
    int changed = 0;
    if (!HandleOwnReport(packet, tellLocator, changed)) return false;
    // The locator is told outside the tree's lock.
    if (tellLocator && changed != 0) TellLocatorOfUnit();
    return true;
}

bool CCOMTANDUQ47::HandleOwnReport(kdp::CKDPBinPacket& packet, bool& tellLocator, int& changed) {
    CTreeGuard guard(*this);
    Q47UnitSettings& s = settings_;
    const Q47UnitSettings held = s;
    EPropertyOrd reported = PRP_NONE;
    int received = 0;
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
    bool always = false;
    switch (packet.GetCommand()) {
        case kBaud:
            longField(PRP_BAUDRATE, 31);
            break;
        case kFlow:
            byte(PRP_FLOWCONTROL, s.flowControl);
            break;
        case kGate: {
            const auto bits = static_cast<std::uint16_t>(packet.GetArg(0));
            changed = bits != gateStatus_;
            gateStatus_ = bits;
            received = 1;
            reported = PRP_GATESTATUS;
            break;
        }
        case kGReport:
            byte(PRP_GATEREPORT, s.gateReport);
            break;
        case kLabel:
            UpdateTextFromArg(PRP_NAME, reported, packet, 1, changed, received, s.name, 16);
            tellLocator = true;
            break;
        case kUid:
            longField(PRP_UNITID, 21);
            break;
        case kLvlReportEn:
            byte(PRP_REPORTRATE, s.levelReportEnable);
            break;
        case kEnetAddr:
            netLong(PRP_IPADDR, 49);
            tellLocator = true;
            break;
        case kEnetSubn:
            netLong(PRP_IPSUBNET, 53);
            break;
        case kEnetGate:
            netLong(PRP_IPGATEWAY, 57);
            break;
        case kEnetDnsa: {
            netLong(PRP_IPDNSADDR, 62);
            const std::uint32_t zero = 0;
            std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + 66, &zero, sizeof zero);
            break;
        }
        case kEnetDhcp:
            byte(PRP_IPDHCP, s.network.dhcp);
            break;
        case kEnetDns:
            byte(PRP_IPDNS, s.network.dnsMode);
            break;
        case kCountry:
            byte(PRP_COUNTRY, s.country);
            break;
        case kCamCtrlMode:
            byte(PRP_CAMCTRLMODE, s.camCtrlMode);
            break;
        case kCamTrack:
            byte(PRP_CAMTRACKENABLE, s.camTrack);
            break;
        case kFreqTable:
            byte(PRP_FREQTABLE, s.freqTable);
            break;
        case kCamBaud:
            longField(PRP_CAMPORTBAUD, 40);
            break;
        case kCamFlow:
            byte(PRP_CAMPORTFLOW, s.camPortFlow);
            break;
        case kAecRef: {
            const auto ref = static_cast<std::uint8_t>(packet.GetArg(0) >> 16);
            changed = ref != s.aecRef;
            s.aecRef = ref;
            received = 1;
            reported = PRP_AECREF;
            break;
        }
        case kSilencePrst:
            byte(PRP_SILENCEVIEW, s.silenceView);
            break;
        case kCamSwitchLag:
            word(PRP_SWITCHTIMELAG, 45);
            break;
        case kLogMask:
            word(PRP_LOGMASK, 187);
            break;
        case kTimeLocale: {
            // The unit's zone is compared, never taken: the record stays the PC's choice.
            const bool differs =
                packet.GetArg(0) != s.daylight ||
                static_cast<std::int32_t>(packet.GetArg(1)) != FieldAt<std::int32_t>(143) ||
                packet.GetArgText(2, 32) !=
                    std::string(s.timeZoneName, strnlen(s.timeZoneName, 32));
            changed = differs ? 1 : 0;
            received = 1;
            reported = PRP_TIMEZONE;
            break;
        }
        case kVolume: {
            const float gain =
                static_cast<float>(static_cast<std::int32_t>(packet.GetArg(0))) / 100.0f;
            const int ref = s.aecRef;
            if (ref >= 1 && ref <= kOutputs && outputs_[ref - 1] &&
                outputs_[ref - 1]->GetGainValue() != gain) {
                outputs_[ref - 1]->SetGainFromUnit(gain);
                OnVolumeSourceChanged(ref, GRP_OUTPUT);
            }
            received = 1;
            break;
        }
        case kGMute: {
            std::uint8_t mute = static_cast<std::uint8_t>(packet.GetArgLow(0) & 0xFF);
            if (mute == 2) mute = s.unitMute != 0 ? 0 : 1;
            changed = mute != s.unitMute;
            s.unitMute = mute;
            SetAggregateMute(mute);
            received = 1;
            reported = PRP_MUTE;
            break;
        }
        case kTm:
            byte(PRP_TELCOMODE, s.telcoMode);
            break;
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
            break;
        }
        case kRid:
            byte(PRP_RID, s.radioId);
            break;
        case kPodUpdate: {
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
            break;
        }
        case kControlMode: {
            const auto mode = static_cast<std::uint8_t>(packet.GetValue());
            changed = mode != s.tcCtrlMode;
            s.tcCtrlMode = mode;
            received = 1;
            reported = PRP_TCCTRLMODE;
            break;
        }
        case kRadioEn:
            byte(PRP_RADIOEN, s.radioEnable);
            break;
        case kRadioStatEn:
            byte(PRP_RADIOSTATEN, s.radioStatsEnable);
            break;
        case kRadioScanRes:
            radioScanResult_ = packet.GetArg(0);
            received = 1;
            always = true;
            reported = PRP_RADIOSCANRES;
            break;
        case kRadioStats:
            linkQuality_ = packet.GetArgHigh(0);
            rssi_ = static_cast<std::int16_t>(packet.GetArgLow(0));
            packetErrors_ = static_cast<std::int32_t>(packet.GetArg(1));
            received = 1;
            always = true;
            reported = PRP_RADIOSTATS;
            break;
        case kTelSet:
            byte(PRP_TELSET, s.telSet);
            always = true;
            break;
        default:
            return false;
    }
    // A value the record check refuses is not taken: the record must stay one that the
    // unit, the next whole-record send and a saved document accept.
    if (!IsValidQ47UnitSettings(s) && IsValidQ47UnitSettings(held)) {
        s = held;
        SetAggregateMute(s.unitMute);
        changed = 0;
        always = false;
        tellLocator = false;
    }
    if (received != 0) SetQuality(GetBaseQuality(), 1);
    if ((changed != 0 || always) && reported != PRP_NONE) FireDataChanged(reported, 0);
    return true;
}
