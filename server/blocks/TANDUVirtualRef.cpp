#include "server/blocks/TANDUVirtualRef.h"

#include <cstring>

#include "server/core/kdp/KDPBinPacket.h"

using namespace TANDUServeLib;
using blocks::MessageForm;
using blocks::PropertySpec;
using blocks::ValueRule;

namespace {

constexpr std::uint16_t kLabel = 8;
constexpr std::uint16_t kLvl = 9;
constexpr std::uint16_t kLvlReport = 10;
constexpr std::uint16_t kPutGet = 18;
constexpr std::uint16_t kAecRef = 68;
constexpr std::uint16_t kRefSet = 99;
constexpr std::uint16_t kAecRef2 = 122;
constexpr std::size_t kLabelChars = 32;

}  // namespace

const blocks::PropertyTable& CCOMTANDUVirtualRef::Properties() {
    static const blocks::PropertyTable table(VirtualRefSettingsDescriptor(),
                                             {
                                                 {.dispid = 1,
                                                  .name = "Name",
                                                  .field = "Name",
                                                  .ordinal = PRP_NAME,
                                                  .command = kLabel,
                                                  .report = kLabel},
                                                 {.dispid = 2,
                                                  .name = "TrackingOutput",
                                                  .field = "TrackingOutput",
                                                  .putRule = ValueRule::Range(0, 8),
                                                  .message = blocks::kValueBetweenIntegers,
                                                  .form = MessageForm::Integers,
                                                  .ordinal = PRP_TRACKOUT,
                                                  .command = kRefSet,
                                                  .report = kRefSet},
                                             });
    return table;
}

CCOMTANDUVirtualRef::CCOMTANDUVirtualRef() : meters_{MT_INPUT, MT_POSTGAIN} {}

// ---- members of their own ----

HRESULT CCOMTANDUVirtualRef::get_AECRef(EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<EOnOffToggle>(aecRef_);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUVirtualRef::put_AECRef(EOnOffToggle value) {
    return PutReference(aecRef_, value, PRP_AECREF);
}

HRESULT CCOMTANDUVirtualRef::get_AECRef2(EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<EOnOffToggle>(aecRef2_);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUVirtualRef::put_AECRef2(EOnOffToggle value) {
    return PutReference(aecRef2_, value, PRP_AECREF2);
}

// Off, on or the inverse of the held switch; anything else is refused.
HRESULT CCOMTANDUVirtualRef::PutReference(std::int32_t& member, EOnOffToggle value,
                                          EPropertyOrd ordinal) {
    if (value < TGL_OFF || value > TGL_TOGGLE)
        return ReportError(blocks::kOffToToggle, kRefusedCode);
    CTreeGuard guard(*this);
    const std::int32_t wanted = static_cast<std::int32_t>(blocks::ResolveToggle(value, member));
    if (wanted == member) return platform::com::S_OK;
    member = wanted;
    SetDirty(true);
    SendProperty(ordinal);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUVirtualRef::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    SetDefaults();
}

int CCOMTANDUVirtualRef::Channel() {
    CTreeGuard guard(*this);
    return channel_;
}

int CCOMTANDUVirtualRef::MeterUsageCount() {
    CTreeGuard guard(*this);
    return meters_.Count();
}

CCOMTANDUVirtualRef::PacketPtr CCOMTANDUVirtualRef::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    return NewRecordPutGetPacket(channel_, kGroup, SwapVirtualRefSettings);
}

HRESULT CCOMTANDUVirtualRef::GetMeterStatus(EMeterType type, EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    *value = static_cast<EOnOffToggle>(meters_.Flag(type));
    return platform::com::S_OK;
}

HRESULT CCOMTANDUVirtualRef::PutMeterStatus(EMeterType type, EOnOffToggle value) {
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    if (value < 0 || value > 2) return ReportError(blocks::kOffToToggle, kRefusedCode);
    if (!SwitchMeter(meters_, kGroup, type, value != TGL_OFF))
        return ReportError(blocks::kUnknownError, kRefusedCode);
    return platform::com::S_OK;
}

// ---- the base's operations ----

bool CCOMTANDUVirtualRef::IsDataValid() {
    CTreeGuard guard(*this);
    return IsValidVirtualRefSettings(Held());
}

void CCOMTANDUVirtualRef::SetDefaults() {
    CTreeGuard guard(*this);
    InitVirtualRefSettings(Held(), channel_);
}

void CCOMTANDUVirtualRef::FireDataChanged(EPropertyOrd ordinal, int direct) {
    CTreeGuard guard(*this);
    TTANDUBlock::FireDataChanged(ordinal, direct);
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildPropertyChanged(kGroup, channel_, ordinal);
}

void CCOMTANDUVirtualRef::RequestFromUnit(int flag) {
    if (flag != PRP_ALL) return;
    CTreeGuard guard(*this);
    // A request of the block's own (not an empty reply asked again) starts a new count.
    if (!askingAgain_) emptyReplies_ = 0;
    PacketPtr packet = kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), kGroup, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

void CCOMTANDUVirtualRef::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    PacketPtr packet;
    switch (ordinal) {
        case PRP_ALL:
            packet = BuildPutGetPacket();
            break;
        case PRP_NAME:
        case PRP_TRACKOUT:
            // The label goes whole: all 32 characters the block holds.
            packet = NewRowPacket(*Properties().ByOrdinal(ordinal));
            break;
        case PRP_AECREF:
        case PRP_AECREF2:
            // The command's one word carries the switch.
            packet = kdp::NewKDPCommand(ordinal == PRP_AECREF ? kAecRef : kAecRef2, 0);
            if (packet)
                packet->SetArg(
                    0, static_cast<std::uint8_t>(ordinal == PRP_AECREF ? aecRef_ : aecRef2_));
            break;
        default:
            return;
    }
    if (packet) {
        packet->SetSource(PacketSource());
        if (SendPacket(packet, 2) && ordinal == PRP_ALL) SetQuality(QUALITY_PENDING_UP, 1);
    }
    // Sent or not, the clients hear of it at once.
    FireDataChanged(ordinal, 1);
}

bool CCOMTANDUVirtualRef::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // An unaddressed command (AECREF, AECREF2) keeps its first word.
    const std::uint32_t first = packet->GetArg(0);
    packet->SetAddress(static_cast<std::uint8_t>(channel_), kGroup, packet->GetValue());
    if (!packet->IsAddressed()) packet->SetArg(0, first);
    return CTANDUBaseObj::SendPacket(packet, priority);
}

std::int32_t CCOMTANDUVirtualRef::Serialize(int operation, int mode, std::uint8_t* buffer,
                                            std::int32_t length) {
    CTreeGuard guard(*this);
    const blocks::FieldSpec& labelField = *VirtualRefSettingsDescriptor().Find("Name");
    const blocks::FieldSpec& trackingField = *VirtualRefSettingsDescriptor().Find("TrackingOutput");
    std::uint8_t* cursor = buffer;
    std::int32_t remaining = operation == kSizeOf ? 0x7FFFFFFF : length;
    // The whole label (32 characters and the terminator's room), then the output.
    char label[kLabelChars + 1] = {};
    const std::string held = Text("Name");
    std::memcpy(label, held.data(), std::min(held.size(), kLabelChars));
    std::uint8_t tracking = static_cast<std::uint8_t>(Field("TrackingOutput"));
    const std::int32_t textSize =
        StreamText(operation, mode, cursor, remaining, label, sizeof label);
    if (textSize < 0) return textSize;
    const std::int32_t byteSize = StreamByte(operation, mode, cursor, remaining, tracking);
    if (byteSize < 0) return byteSize;
    if (operation == kRead) {
        if (textSize > 0) blocks::RecordCodec::WriteText(labelField, Held(), label);
        if (byteSize > 0) blocks::RecordCodec::Write(trackingField, Held(), tracking);
    }
    return textSize + byteSize;
}

bool CCOMTANDUVirtualRef::TakeReference(std::int32_t& member, std::uint32_t word) {
    const std::int32_t value =
        static_cast<std::int32_t>(blocks::ResolveToggle(word & 0xFF, member));
    if (value == member) return false;
    member = value;
    return true;
}

void CCOMTANDUVirtualRef::HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed) {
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
    // A reply with the value word -1 says the unit could not give the block: the
    // exchange failed, with no record to check.
    const bool failedReply = packet.GetValue() == 0xFFFF;
    if (length < kVirtualRefSettingsSize && !failedReply) return;
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (!failedReply) {
        std::uint8_t record[kVirtualRefSettingsSize];
        std::memcpy(record, packet.GetData(), kVirtualRefSettingsSize);
        SwapVirtualRefSettings(record);
        if (IsValidVirtualRefSettings(record)) {
            quality = GetBaseQuality();
            if (!Codec().Equal(record, Held())) {
                std::memcpy(Held(), record, kVirtualRefSettingsSize);
                changed = true;
            }
        } else if (IBlockUnit* unit = blocks::ParentUnit(*this)) {
            unit->OnAsyncError(
                blocks::kInvalidRecordError,
                blocks::ChannelGroupText(channel_, kGroup) + blocks::kInvalidReferenceObject);
        }
    }
    if (GetHasComm()) SetQuality(quality, 1);
}

bool CCOMTANDUVirtualRef::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    if (packet->IsAddressed() && (!kdp::CKDPBinPacket::ChannelsMatch(
                                      packet->GetChannel(), static_cast<std::uint8_t>(channel_)) ||
                                  !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), kGroup)))
        return false;
    const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
    bool changed = false;
    EPropertyOrd ordinal = PRP_ALL;
    switch (packet->GetCommand()) {
        case kLvl:
            ReportLevel(channel_, kGroup, *packet);
            return handled;
        case kLvlReport: {
            const int type = packet->GetValue();
            const bool on = packet->GetArg(1) == 1;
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
        case kLabel:
        case kRefSet: {
            const PropertySpec& row = *Properties().ByReport(packet->GetCommand());
            changed = ApplyReport(row, *packet);
            ordinal = row.ordinal;
            break;
        }
        case kAecRef:
            changed = TakeReference(aecRef_, packet->GetArg(0));
            ordinal = PRP_AECREF;
            break;
        case kAecRef2:
            changed = TakeReference(aecRef2_, packet->GetArg(0));
            ordinal = PRP_AECREF2;
            break;
        default:
            return HandlePacketChildren(packet);
    }
    if (changed) {
        FireDataChanged(ordinal, 0);
        SetDirty(true);
    }
    return handled;
}
