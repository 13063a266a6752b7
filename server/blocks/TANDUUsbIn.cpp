#include "server/blocks/TANDUUsbIn.h"

#include <cstdio>
#include <cstring>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/model/records/ValueRules.h"

using namespace TANDUServeLib;
using blocks::MessageForm;
using blocks::PropertySpec;
using blocks::ValueRule;

namespace {

constexpr std::uint16_t kGain = 5;
constexpr std::uint16_t kLabel = 8;
constexpr std::uint16_t kLvl = 9;
constexpr std::uint16_t kLvlReport = 10;
constexpr std::uint16_t kMute = 12;
constexpr std::uint16_t kPutGet = 18;
constexpr std::uint16_t kZte = 132;
constexpr std::uint16_t kZRing = 133;
constexpr std::uint16_t kZDial = 134;
constexpr std::uint16_t kZRedial = 156;
constexpr std::uint16_t kZSpeedDial = 158;
constexpr std::size_t kDialChars = 44;
constexpr int kSpeedDialFirst = 1;
constexpr int kSpeedDialLast = 20;

PropertySpec Toggle(platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                    std::uint16_t command) {
    return {.dispid = dispid,
            .name = field,
            .field = field,
            .message = blocks::kOffToToggle,
            .form = MessageForm::Fixed,
            .toggle = true,
            .ordinal = ordinal,
            .command = command,
            .report = command};
}

}  // namespace

const blocks::PropertyTable& CCOMTANDUUsbIn::Properties() {
    static const blocks::PropertyTable table(
        UsbInSettingsDescriptor(),
        {
            {.dispid = 1,
             .name = "Name",
             .field = "Name",
             .ordinal = PRP_NAME,
             .command = kLabel,
             .report = kLabel},
            // A put is a step relative to the unit's gain, not a value to store.
            {.dispid = 3,
             .name = "Gain",
             .field = "Gain",
             .scale = 100,
             .putRule = ValueRule::Range(-200, 200),
             .message = blocks::kValueBetweenDoubles,
             .form = MessageForm::Hundreds,
             .ordinal = PRP_GAIN,
             .command = kGain,
             .report = kGain},
            Toggle(5, "Mute", PRP_MUTE, kMute),
            Toggle(40, "TelcoEnable", PRP_TELCOENABLE, kZte),
            {.dispid = 41, .name = "LastNumber", .field = "LastNumber"},
        });
    return table;
}

CCOMTANDUUsbIn::CCOMTANDUUsbIn() : meters_{MT_INPUT, MT_POSTGAIN} {}

// ---- members of their own ----

HRESULT CCOMTANDUUsbIn::get_Channel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(Channel());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbIn::put_Gain(float value) {
    CTreeGuard guard(*this);
    const blocks::PutCheck check =
        Properties().Check(*Properties().ByDispid(3), value, Held(), DeviceType());
    if (!check.accepted) return ReportError(check.message, kRefusedCode);
    // The held gain changes only when the unit reports where the step took it.
    gainStep_ = static_cast<std::int16_t>(check.stored);
    SendProperty(PRP_GAIN);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbIn::get_MeterStatus(EMeterType type, EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    *value = static_cast<EOnOffToggle>(meters_.Flag(type));
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbIn::put_MeterStatus(EMeterType type, EOnOffToggle value) {
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    if (value < 0 || value > 2) return ReportError(blocks::kOffToToggle, kRefusedCode);
    const bool done = SwitchMeter(meters_, kGroup, type, value != TGL_OFF);
    if (!done) return ReportError(blocks::kUnknownError, kRefusedCode);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbIn::put_TelcoEnable(EOnOffToggle value) {
    CTreeGuard guard(*this);
    const blocks::PropertySpec& row = *Properties().ByDispid(40);
    const blocks::PutCheck check = Properties().Check(row, value, Held(), DeviceType());
    if (!check.accepted) return ReportError(check.message, kRefusedCode);
    if (Field("TelcoEnable") == 0 && check.stored != 0) newCall_ = true;
    StoreRow(row, check.stored);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbIn::get_RingCycle(ERingCycle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<ERingCycle>(ringCycle_);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbIn::Dial(const UString& dialVal) {
    if (dialVal.size() > kDialChars) return ReportError(blocks::kDialLength, kRefusedCode);
    char text[kDialChars + 1] = {};
    if (!comTextToChars(dialVal, text, kDialChars) || !IsValidDialString(text))
        return ReportError(blocks::kDtmfValues, kRefusedCode);
    CTreeGuard guard(*this);
    dialBuffer_ = text;
    SendProperty(PRP_DIAL);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbIn::SpeedDial(std::int16_t index) {
    if (index < kSpeedDialFirst || index > kSpeedDialLast) {
        char text[64] = {};
        std::snprintf(text, sizeof text, blocks::kIndexBetween, kSpeedDialFirst, kSpeedDialLast);
        return ReportError(text, kRefusedCode);
    }
    CTreeGuard guard(*this);
    speedDial_ = index;
    SendProperty(PRP_SPEEDDIAL);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbIn::ReDial() {
    SendProperty(PRP_REDIAL);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUUsbIn::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    SetDefaults();
}

int CCOMTANDUUsbIn::Channel() {
    CTreeGuard guard(*this);
    return channel_;
}

int CCOMTANDUUsbIn::MeterUsageCount() {
    CTreeGuard guard(*this);
    return meters_.Count();
}

std::string CCOMTANDUUsbIn::DialBuffer() {
    CTreeGuard guard(*this);
    return dialBuffer_;
}

int CCOMTANDUUsbIn::SpeedDialIndex() {
    CTreeGuard guard(*this);
    return speedDial_;
}

CCOMTANDUUsbIn::PacketPtr CCOMTANDUUsbIn::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    return NewRecordPutGetPacket(channel_, kGroup, SwapUsbInSettings);
}

// ---- the base's operations ----

bool CCOMTANDUUsbIn::IsDataValid() {
    CTreeGuard guard(*this);
    return IsValidUsbInSettings(Held());
}

void CCOMTANDUUsbIn::SetDefaults() {
    CTreeGuard guard(*this);
    InitUsbInSettings(Held());
    speedDial_ = 1;
    dialBuffer_.clear();
    newCall_ = false;
}

void CCOMTANDUUsbIn::FireDataChanged(EPropertyOrd ordinal, int direct) {
    CTreeGuard guard(*this);
    TTANDUBlock::FireDataChanged(ordinal, direct);
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildPropertyChanged(kGroup, channel_, ordinal);
}

void CCOMTANDUUsbIn::RequestFromUnit(int flag) {
    if (flag != PRP_ALL) return;
    CTreeGuard guard(*this);
    // A request of the block's own (not an empty reply asked again) starts a new count.
    if (!askingAgain_) emptyReplies_ = 0;
    PacketPtr packet = kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), kGroup, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

void CCOMTANDUUsbIn::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    PacketPtr packet;
    switch (ordinal) {
        case PRP_ALL:
            packet = BuildPutGetPacket();
            break;
        case PRP_NAME:
        case PRP_MUTE:
        case PRP_TELCOENABLE:
            packet = NewRowPacket(*Properties().ByOrdinal(ordinal));
            break;
        case PRP_GAIN:
            packet = kdp::NewKDPCommand(kGain, 0);
            if (packet) {
                SetValueWord(*packet, gainStep_);
                // The unit adds the step to the gain it has.
                packet->ClearFlags(kdp::kKdpFlagAbsolute);
            }
            break;
        case PRP_SPEEDDIAL:
            packet = kdp::NewKDPCommand(kZSpeedDial, 0);
            if (packet) SetValueWord(*packet, speedDial_);
            break;
        case PRP_REDIAL:
            packet = kdp::NewKDPCommand(kZRedial, 0);
            break;
        case PRP_DIAL:
            packet = kdp::NewKDPCommand(kZDial, 0);
            if (packet) packet->SetArgText(1, dialBuffer_, kDialChars);
            break;
        default:
            return;
    }
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 2) && ordinal == PRP_ALL) SetQuality(QUALITY_PENDING_UP, 1);
    FireDataChanged(ordinal, 1);
}

bool CCOMTANDUUsbIn::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    packet->SetAddress(static_cast<std::uint8_t>(channel_), kGroup, packet->GetValue());
    return CTANDUBaseObj::SendPacket(packet, priority);
}

std::int32_t CCOMTANDUUsbIn::Serialize(int operation, int mode, std::uint8_t* buffer,
                                       std::int32_t length) {
    CTreeGuard guard(*this);
    // A document never carries an active call, and opening one leaves the call as it is.
    const std::int64_t call = Field("TelcoEnable");
    SetField("TelcoEnable", 0);
    const std::int32_t size = TTANDUBlock::Serialize(operation, mode, buffer, length);
    SetField("TelcoEnable", call);
    return size;
}

void CCOMTANDUUsbIn::HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed) {
    const std::size_t length = packet.GetDataLength();
    if (length == 0) {
        // Asked again, a few times in a row at most.
        if (emptyReplies_ < kMaxEmptyReplies) {
            ++emptyReplies_;
            askingAgain_ = true;
            RequestFromUnit(PRP_ALL);
            askingAgain_ = false;
        } else if (GetHasComm()) {
            SetQuality(QUALITY_CURRENT_ERROR, 1);
        }
        return;
    }
    emptyReplies_ = 0;
    // A reply with the value word -1 says the unit could not give the block: no
    // record to check, so nothing is reported as invalid.
    const bool failedReply = packet.GetValue() == 0xFFFF;
    if (length < kUsbInSettingsSize && !failedReply) return;
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (!failedReply) {
        std::uint8_t record[kUsbInSettingsSize];
        std::memcpy(record, packet.GetData(), kUsbInSettingsSize);
        SwapUsbInSettings(record);
        if (IsValidUsbInSettings(record)) {
            quality = GetBaseQuality();
            const auto& call = *UsbInSettingsDescriptor().Find("TelcoEnable");
            if (blocks::RecordCodec::Read(call, record) != 0 && Field("TelcoEnable") == 0)
                newCall_ = true;
            if (!Codec().Equal(record, Held())) {
                std::memcpy(Held(), record, kUsbInSettingsSize);
                changed = true;
            }
        } else if (IBlockUnit* unit = blocks::ParentUnit(*this)) {
            unit->OnAsyncError(
                blocks::kInvalidRecordError,
                blocks::ChannelGroupText(channel_, kGroup) + blocks::kInvalidUsbInObject);
        }
    }
    if (GetHasComm()) SetQuality(quality, 1);
}

void CCOMTANDUUsbIn::HandleDialEcho(const kdp::CKDPBinPacket& packet) {
    dialBuffer_ = packet.GetArgText(1, kDialChars);
    // Only dial characters make a last number (the record's check holds it to them).
    if (!IsValidDialString(dialBuffer_.c_str())) return;
    std::string last = Text("LastNumber");
    if (newCall_) {
        last = dialBuffer_;
        newCall_ = false;
    } else {
        last += dialBuffer_;
        if (last.size() > kDialChars) last.resize(kDialChars);
    }
    // More than a key or two is a whole number dialed at once.
    if (dialBuffer_.size() > 2) last = dialBuffer_;
    blocks::RecordCodec::WriteText(*UsbInSettingsDescriptor().Find("LastNumber"), Held(), last);
}

bool CCOMTANDUUsbIn::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    if (packet->IsAddressed() && (!kdp::CKDPBinPacket::ChannelsMatch(
                                      packet->GetChannel(), static_cast<std::uint8_t>(channel_)) ||
                                  !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), kGroup)))
        return false;
    const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
    IBlockUnit* unit = blocks::ParentUnit(*this);
    bool changed = false;
    EPropertyOrd ordinal = PRP_ALL;
    int updated = 0;
    int received = 0;
    switch (packet->GetCommand()) {
        case kLvl: {
            ReportLevel(channel_, kGroup, *packet);
            return handled;
        }
        case kLvlReport: {
            const int type = packet->GetValue();
            const bool on = packet->GetArg(1) != 0;
            if (meters_.Offers(type) && meters_.Flag(type) != (on ? 1 : 0)) {
                meters_.SetFlag(type, on ? 1 : 0);
                SetDirty(true);
            }
            CountMeterUser(meters_, on);
            return handled;
        }
        case kPutGet:
            HandlePutGet(*packet, changed);
            break;
        case kGain:
        case kLabel:
        case kMute:
        case kZte: {
            const blocks::PropertySpec& row = *Properties().ByReport(packet->GetCommand());
            const bool callWasOff = Field("TelcoEnable") == 0;
            changed = ApplyReport(row, *packet);
            if (row.ordinal == PRP_TELCOENABLE && callWasOff && Field("TelcoEnable") != 0)
                newCall_ = true;
            ordinal = row.ordinal;
            break;
        }
        case kZRing:
            UpdateByteFromArg(PRP_RING, ordinal, *packet, -1, updated, received, ringCycle_);
            changed = updated != 0;
            break;
        case kZDial:
            HandleDialEcho(*packet);
            changed = true;
            ordinal = PRP_DIAL;
            break;
        case kZRedial:
            changed = true;
            ordinal = PRP_REDIAL;
            break;
        case kZSpeedDial:
            UpdateShortFromArg(PRP_SPEEDDIAL, ordinal, *packet, -1, updated, received, speedDial_);
            changed = updated != 0;
            break;
        default:
            return HandlePacketChildren(packet);
    }
    if (changed) {
        FireDataChanged(ordinal, 0);
        if (unit != nullptr && ordinal == PRP_GAIN) unit->OnVolumeSourceChanged(channel_, kGroup);
        if (unit != nullptr && ordinal == PRP_MUTE) unit->OnChildMuteChanged(channel_, kGroup);
        SetDirty(true);
    }
    return handled;
}
