#include "server/blocks/TANDUUsbOut.h"

#include <cstring>

#include "server/core/kdp/KDPBinPacket.h"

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
constexpr std::uint16_t kNom = 84;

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

const blocks::PropertyTable& CCOMTANDUUsbOut::Properties() {
    static const blocks::PropertyTable table(
        UsbOutSettingsDescriptor(),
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
            // Checked like every on/off member, so the record never holds what its
            // check refuses.
            Toggle(16, "NOM", PRP_NOM, kNom),
        });
    return table;
}

CCOMTANDUUsbOut::CCOMTANDUUsbOut() : meters_{MT_INPUT, MT_POSTGAIN} {}

// ---- members of their own ----

HRESULT CCOMTANDUUsbOut::get_Channel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(Channel());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbOut::put_Gain(float value) {
    CTreeGuard guard(*this);
    const blocks::PutCheck check =
        Properties().Check(*Properties().ByDispid(3), value, Held(), DeviceType());
    if (!check.accepted) return ReportError(check.message, kRefusedCode);
    // The held gain changes only when the unit reports where the step took it.
    gainStep_ = static_cast<std::int16_t>(check.stored);
    SendProperty(PRP_GAIN);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbOut::get_MeterStatus(EMeterType type, EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kOutvalidMeterType, kRefusedCode);
    *value = static_cast<EOnOffToggle>(meters_.Flag(type));
    return platform::com::S_OK;
}

HRESULT CCOMTANDUUsbOut::put_MeterStatus(EMeterType type, EOnOffToggle value) {
    if (!meters_.Offers(type)) return ReportError(blocks::kOutvalidMeterType, kRefusedCode);
    if (value < 0 || value > 2) return ReportError(blocks::kOffToToggle, kRefusedCode);
    const bool done = SwitchMeter(meters_, kGroup, type, value != TGL_OFF);
    if (!done) return ReportError(blocks::kUnknownError, kRefusedCode);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUUsbOut::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    SetDefaults();
}

int CCOMTANDUUsbOut::Channel() {
    CTreeGuard guard(*this);
    return channel_;
}

void CCOMTANDUUsbOut::SetUnitType(int objectType) {
    CTreeGuard guard(*this);
    unitType_ = objectType;
}

int CCOMTANDUUsbOut::MeterUsageCount() {
    CTreeGuard guard(*this);
    return meters_.Count();
}

CCOMTANDUUsbOut::PacketPtr CCOMTANDUUsbOut::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    return NewRecordPutGetPacket(channel_, kGroup, SwapUsbOutSettings);
}

// ---- the base's operations ----

void CCOMTANDUUsbOut::SetDefaults() {
    CTreeGuard guard(*this);
    InitUsbOutSettings(Held(), DeviceType());
}

void CCOMTANDUUsbOut::FireDataChanged(EPropertyOrd ordinal, int direct) {
    CTreeGuard guard(*this);
    TTANDUBlock::FireDataChanged(ordinal, direct);
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildPropertyChanged(kGroup, channel_, ordinal);
}

void CCOMTANDUUsbOut::RequestFromUnit(int flag) {
    if (flag != PRP_ALL) return;
    CTreeGuard guard(*this);
    // A request of the block's own (not an empty reply asked again) starts a new count.
    if (!askingAgain_) emptyReplies_ = 0;
    PacketPtr packet = kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), kGroup, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

void CCOMTANDUUsbOut::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    PacketPtr packet;
    switch (ordinal) {
        case PRP_ALL:
            if (SendPacket(BuildPutGetPacket(), 2)) SetQuality(QUALITY_PENDING_UP, 1);
            return;
        case PRP_GAIN:
            packet = kdp::NewKDPCommand(kGain, 0);
            if (!packet) return;
            SetValueWord(*packet, gainStep_);
            // The unit adds the step to the gain it has.
            packet->ClearFlags(kdp::kKdpFlagAbsolute);
            packet->SetSource(PacketSource());
            break;
        default: {
            const PropertySpec* row = Properties().ByOrdinal(ordinal);
            if (row == nullptr) return;
            packet = NewRowPacket(*row);
            break;
        }
    }
    if (packet) SendPacket(packet, 2);
}

bool CCOMTANDUUsbOut::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    packet->SetAddress(static_cast<std::uint8_t>(channel_), kGroup, packet->GetValue());
    return CTANDUBaseObj::SendPacket(packet, priority);
}

void CCOMTANDUUsbOut::HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed) {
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
    if (length < kUsbOutSettingsSize && !failedReply) return;
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (!failedReply) {
        std::uint8_t record[kUsbOutSettingsSize];
        std::memcpy(record, packet.GetData(), kUsbOutSettingsSize);
        SwapUsbOutSettings(record);
        if (IsValidUsbOutSettings(record, DeviceType())) {
            quality = GetBaseQuality();
            if (!Codec().Equal(record, Held())) {
                std::memcpy(Held(), record, kUsbOutSettingsSize);
                changed = true;
            }
        } else if (IBlockUnit* unit = blocks::ParentUnit(*this)) {
            unit->OnAsyncError(
                blocks::kInvalidRecordError,
                blocks::ChannelGroupText(channel_, kGroup) + blocks::kInvalidUsbOutObject);
        }
    }
    if (GetHasComm()) SetQuality(quality, 1);
}

bool CCOMTANDUUsbOut::HandlePacket(const PacketPtr& packet) {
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
        default: {
            const PropertySpec* row = Properties().ByReport(packet->GetCommand());
            if (row == nullptr) return HandlePacketChildren(packet);
            changed = ApplyReport(*row, *packet);
            ordinal = row->ordinal;
            break;
        }
    }
    if (changed) {
        FireDataChanged(ordinal, 0);
        if (unit != nullptr && ordinal == PRP_GAIN) unit->OnVolumeSourceChanged(channel_, kGroup);
        if (unit != nullptr && ordinal == PRP_MUTE) unit->OnChildMuteChanged(channel_, kGroup);
        SetDirty(true);
    }
    return handled;
}
