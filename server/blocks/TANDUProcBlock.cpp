#include "server/blocks/TANDUProcBlock.h"

#include <cmath>
#include <cstring>
#include <vector>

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
constexpr std::uint16_t kVolBut = 102;
constexpr std::uint16_t kRamp = 126;
constexpr std::uint16_t kCGroup = 135;
constexpr std::uint16_t kCompress = 136;
constexpr std::uint16_t kCompSel = 137;
constexpr int kRateLimit = 50;
constexpr int kTargetHighest = 18;
constexpr int kVolumeButtonFirst = 1;
constexpr int kVolumeButtonLast = 3;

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

// A compressor member: its put range in stored units; COMPRESS carries them all, so
// none has a report of its own (the COMPRESS report is read by hand).
PropertySpec Compressor(platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                        ValueRule putRule, int scale) {
    return {.dispid = dispid,
            .name = field,
            .field = field,
            .scale = scale,
            .putRule = std::move(putRule),
            .message = scale == 1 ? blocks::kValueBetweenIntegers : blocks::kValueBetweenDoubles,
            .form = scale == 1 ? MessageForm::Integers : MessageForm::Hundreds,
            .ordinal = ordinal,
            .command = kCompress};
}

}  // namespace

const blocks::PropertyTable& CCOMTANDUProcBlock::Properties() {
    static const blocks::PropertyTable table(
        ProcBlockSettingsDescriptor(),
        {
            {.dispid = 1,
             .name = "Name",
             .field = "Name",
             .ordinal = PRP_NAME,
             .command = kLabel,
             .report = kLabel,
             // A label report always counts: the unit hears of it every time.
             .equalReportCounts = true},
            {.dispid = 3,
             .name = "Gain",
             .field = "Gain",
             .scale = 100,
             .putRule = ValueRule::Range(-6500, 2000),
             .message = blocks::kValueBetweenDoubles,
             .form = MessageForm::Hundreds,
             .ordinal = PRP_GAIN,
             .command = kGain,
             .report = kGain},
            Toggle(5, "Mute", PRP_MUTE, kMute),
            // The record allows group 5 and releases from 100 ms; a put stays inside
            // both its own range and the record's.
            {.dispid = 11,
             .name = "CompGroup",
             .field = "CompGroup",
             .putRule = ValueRule::Range(0, 4),
             .message = blocks::kValueBetweenIntegers,
             .form = MessageForm::Integers,
             .ordinal = PRP_COMPGROUP,
             .command = kCGroup,
             .report = kCGroup},
            Toggle(12, "CompSelect", PRP_COMPSELECT, kCompSel),
            Compressor(13, "CompThreshold", PRP_THRESHOLD, ValueRule::Range(-60, 20), 1),
            Compressor(14, "CompGain", PRP_COMPGAIN, ValueRule::Range(0, 2000), 100),
            Compressor(15, "CompRatio", PRP_RATIO, ValueRule::Range(1, 20), 1),
            Compressor(16, "CompAttack", PRP_ATTACK, ValueRule::Range(0, 10000), 100),
            Compressor(17, "CompRelease", PRP_RELEASE, ValueRule::Range(0, 2000), 1),
        });
    return table;
}

CCOMTANDUProcBlock::CCOMTANDUProcBlock() : meters_{MT_INPUT, MT_POSTGAIN, MT_OUTPUT} {}

// ---- members of their own ----

HRESULT CCOMTANDUProcBlock::get_Channel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(Channel());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::get_MeterStatus(EMeterType type, EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    *value = static_cast<EOnOffToggle>(meters_.Flag(type));
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::put_MeterStatus(EMeterType type, EOnOffToggle value) {
    if (value < 0 || value > 2) return ReportError(blocks::kOffToToggle, kRefusedCode);
    const bool done = value == TGL_OFF ? DisableMeter(type) : EnableMeter(type);
    if (!done) return ReportError(blocks::kUnknownError, kRefusedCode);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::get_NumFilters(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = kFilterCount;
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::get_GetFilter(std::int16_t node, ComPtr<ITANDUFilter>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (node < 1 || node > kFilterCount || !filters_[node - 1])
        return ReportError(blocks::kProcNodeRange, kRefusedCode);
    *value = ComPtr<ITANDUFilter>(static_cast<ITANDUFilter*>(filters_[node - 1].get()));
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::Ramp(std::int16_t rate, std::int16_t target) {
    // The target travels in the value word's low byte, so a negative one could not
    // reach the unit.
    if (rate < -kRateLimit || rate > kRateLimit || target < 0 || target > kTargetHighest)
        return ReportError(blocks::kVariableOutOfRange, kRefusedCode);
    PacketPtr packet = kdp::NewKDPCommand(kRamp, 0);
    if (!packet) return ReportError(blocks::kFailedToSendPacket, kSendFailedCode);
    // The rate in the high byte (its sign carried in it), the target in the low byte.
    const auto word = static_cast<std::uint16_t>((static_cast<std::uint16_t>(rate) << 8) |
                                                 static_cast<std::uint16_t>(target));
    SetValueWord(*packet, word);
    packet->SetSource(PacketSource());
    if (!SendPacket(packet, 2)) return ReportError(blocks::kFailedToSendPacket, kSendFailedCode);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::get_VolumeButton(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = volumeButton_;
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::put_VolumeButton(std::int16_t value) {
    if (value < kVolumeButtonFirst || value > kVolumeButtonLast)
        return ReportError(blocks::RefusalText({.message = blocks::kValueBetweenIntegers},
                                               kVolumeButtonFirst, kVolumeButtonLast),
                           kRefusedCode);
    CTreeGuard guard(*this);
    if (volumeButton_ == value) return platform::com::S_OK;
    volumeButton_ = value;
    SetDirty(true);
    SendProperty(PRP_VOLBUT);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUProcBlock::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    InitProcBlockSettings(Held(), channel);
    for (int i = 0; i < kFilterCount; ++i)
        if (filters_[i])
            filters_[i]->SetAddress(3, static_cast<std::uint32_t>(channel * (channel + 2 * i)));
}

int CCOMTANDUProcBlock::Channel() {
    CTreeGuard guard(*this);
    return channel_;
}

void CCOMTANDUProcBlock::SetUnitType(int objectType) {
    CTreeGuard guard(*this);
    unitType_ = objectType;
}

void CCOMTANDUProcBlock::SetGainFromUnit(float gain) {
    CTreeGuard guard(*this);
    std::int64_t value = 0;
    if (!blocks::ScaleValue(gain, 100, blocks::Rounding::HalfAwayFromZero, value)) return;
    const blocks::FieldSpec& field = *ProcBlockSettingsDescriptor().Find("Gain");
    if (!field.valid.Accepts(value) || value == Field("Gain")) return;
    SetField("Gain", value);
    FireDataChanged(PRP_GAIN, 1);
}

CCOMTANDUFilter* CCOMTANDUProcBlock::Filter(int node) {
    CTreeGuard guard(*this);
    if (node < 1 || node > kFilterCount) return nullptr;
    return filters_[node - 1].get();
}

int CCOMTANDUProcBlock::MeterUsageCount() {
    CTreeGuard guard(*this);
    return meters_.Count();
}

CCOMTANDUProcBlock::PacketPtr CCOMTANDUProcBlock::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    std::uint8_t data[kPutGetDataSize] = {};
    std::memcpy(data, Held(), kProcBlockSettingsSize);
    SwapProcBlockSettings(data);
    for (int i = 0; i < kFilterCount; ++i)
        if (filters_[i])
            filters_[i]->GetPacketRecord(data + kProcBlockSettingsSize + i * kFilterSettingsSize);
    PacketPtr packet = kdp::NewKDPPutGetBlock(static_cast<std::uint8_t>(channel_), kGroup, 0, data,
                                              sizeof data, kdp::kKdpSettingsBlockSize);
    if (packet) packet->SetSource(PacketSource());
    return packet;
}

bool CCOMTANDUProcBlock::EnableMeter(int type, bool send) {
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return false;
    if (!send) {
        if (meters_.Flag(type) == 0)
            meters_.SetFlag(type, 1);
        else
            CountMeterUser(meters_, true);
        return true;
    }
    return SwitchMeter(meters_, kGroup, type, true);
}

bool CCOMTANDUProcBlock::DisableMeter(int type, bool send) {
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return false;
    if (!send) {
        if (meters_.Flag(type) != 0)
            meters_.SetFlag(type, 0);
        else
            CountMeterUser(meters_, false);
        return true;
    }
    return SwitchMeter(meters_, kGroup, type, false);
}

void CCOMTANDUProcBlock::SetQualityAll(EQuality quality) {
    CTreeGuard guard(*this);
    // The filters first, each telling the block, so the block's own quality meets
    // their new one rather than the one they had.
    if (!(SendOnConnect() && quality < QUALITY_CURRENT))
        for (auto& filter : filters_)
            if (filter) filter->SetQuality(quality, 1);
    SetQuality(quality, 1);
}

// ---- the base's operations ----

void CCOMTANDUProcBlock::Init() {
    TTANDUBlock::Init();
    CTreeGuard guard(*this);
    for (int node = 1; node <= kFilterCount; ++node) {
        ComPtr<platform::com::ComObject<CCOMTANDUFilter>> filter;
        if (platform::com::ComObject<CCOMTANDUFilter>::create(&filter) != platform::com::S_OK)
            continue;
        AddChild(filter.get(), 3, static_cast<std::uint32_t>(node));
        filter->SetNode(node);
        filter->SetOwnerGroup(kGroup);
        filters_[node - 1] = filter;
    }
    SetDefaults();
}

void CCOMTANDUProcBlock::Shutdown() {
    {
        CTreeGuard guard(*this);
        for (auto& filter : filters_) {
            if (!filter) continue;
            RemoveChild(filter.get());
            filter.reset();
        }
    }
    TTANDUBlock::Shutdown();
}

void CCOMTANDUProcBlock::SetDefaults() {
    CTreeGuard guard(*this);
    InitProcBlockSettings(Held(), channel_);
}

void CCOMTANDUProcBlock::FireDataChanged(EPropertyOrd ordinal, int direct) {
    CTreeGuard guard(*this);
    TTANDUBlock::FireDataChanged(ordinal, direct);
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildPropertyChanged(kGroup, channel_, ordinal);
}

void CCOMTANDUProcBlock::RequestFromUnit(int flag) {
    if (flag != 0) return;
    CTreeGuard guard(*this);
    // A request of the block's own (not an empty reply asked again) starts a new count.
    if (!askingAgain_) emptyReplies_ = 0;
    PacketPtr packet = kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), kGroup, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQualityAll(QUALITY_PENDING_DOWN);
}

CCOMTANDUProcBlock::PacketPtr CCOMTANDUProcBlock::NewCompressPacket() {
    PacketPtr packet = kdp::NewKDPCommand(kCompress, 0);
    if (!packet) return packet;
    const auto threshold = static_cast<std::uint8_t>(Field("CompThreshold"));
    const auto ratio = static_cast<std::uint8_t>(Field("CompRatio"));
    SetValueWord(*packet, (threshold << 8) | ratio);
    packet->SetArg(1,
                   static_cast<std::uint32_t>((Field("CompAttack") << 16) | Field("CompRelease")));
    packet->SetArg(2, static_cast<std::uint32_t>(Field("CompGain")));
    return packet;
}

void CCOMTANDUProcBlock::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    PacketPtr packet;
    switch (ordinal) {
        case PRP_ALL:
            packet = BuildPutGetPacket();
            break;
        case PRP_NAME:
        case PRP_GAIN:
        case PRP_MUTE:
        case PRP_COMPGROUP:
        case PRP_COMPSELECT:
            packet = NewRowPacket(*Properties().ByOrdinal(ordinal));
            break;
        case PRP_COMPGAIN:
        case PRP_THRESHOLD:
        case PRP_RATIO:
        case PRP_ATTACK:
        case PRP_RELEASE:
            packet = NewCompressPacket();
            break;
        case PRP_VOLBUT:
            packet = kdp::NewKDPCommand(kVolBut, 0);
            if (packet) SetValueWord(*packet, volumeButton_);
            break;
        default:
            return;
    }
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 2) && ordinal == PRP_ALL) SetQualityAll(QUALITY_PENDING_UP);
}

bool CCOMTANDUProcBlock::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // An unaddressed command (VOLBUT) keeps its first word.
    const std::uint32_t first = packet->GetArg(0);
    packet->SetAddress(static_cast<std::uint8_t>(channel_), kGroup, packet->GetValue());
    if (!packet->IsAddressed()) packet->SetArg(0, first);
    return CTANDUBaseObj::SendPacket(packet, priority);
}

std::int32_t CCOMTANDUProcBlock::PrioritizePending(int reserved1, int reserved2, int, int,
                                                   int subKey, int mark) {
    CTreeGuard guard(*this);
    return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, kGroup, channel_, subKey, mark);
}

void CCOMTANDUProcBlock::HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed) {
    const std::size_t length = packet.GetDataLength();
    if (length == 0) {
        // Asked again, a few times in a row at most.
        if (emptyReplies_ < kMaxEmptyReplies) {
            ++emptyReplies_;
            askingAgain_ = true;
            RequestFromUnit(0);
            askingAgain_ = false;
        } else if (IsConnected()) {
            SetQualityAll(QUALITY_CURRENT_ERROR);
        }
        return;
    }
    emptyReplies_ = 0;
    const bool failedReply = packet.GetValue() == 0xFFFF;
    if (length < kProcBlockSettingsSize && !failedReply) return;
    // Only a valid record makes the block current.
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (!failedReply) {
        std::uint8_t record[kProcBlockSettingsSize];
        std::memcpy(record, packet.GetData(), kProcBlockSettingsSize);
        SwapProcBlockSettings(record);
        if (IsValidProcBlockSettings(record)) {
            quality = GetBaseQuality();
            if (!Codec().Equal(record, Held())) {
                std::memcpy(Held(), record, kProcBlockSettingsSize);
                changed = true;
            }
            if (length >= kPutGetDataSize) {
                for (int i = 0; i < kFilterCount; ++i) {
                    std::uint8_t filterRecord[kFilterSettingsSize];
                    std::memcpy(filterRecord,
                                packet.GetData(kProcBlockSettingsSize + i * kFilterSettingsSize),
                                kFilterSettingsSize);
                    SwapFilterSettings(filterRecord);
                    if (filters_[i]) filters_[i]->SetFromRecord(filterRecord);
                }
            }
        } else if (IBlockUnit* unit = blocks::ParentUnit(*this)) {
            unit->OnAsyncError(
                blocks::kInvalidRecordError,
                blocks::ChannelGroupText(channel_, kGroup) + blocks::kInvalidProcBlockObject);
        }
    }
    if (IsConnected()) SetQualityAll(quality);
}

bool CCOMTANDUProcBlock::HandleCompress(const kdp::CKDPBinPacket& packet, EPropertyOrd& ordinal) {
    const std::uint16_t value = packet.GetValue();
    const std::uint32_t times = packet.GetArg(1);
    struct Part {
        const char* field;
        std::int64_t value;
        EPropertyOrd ordinal;
    };
    // In the order whose last differing field names the event.
    const Part parts[] = {
        {"CompThreshold", static_cast<std::int8_t>(value >> 8), PRP_THRESHOLD},
        {"CompRatio", value & 0xFF, PRP_RATIO},
        {"CompAttack", times >> 16, PRP_ATTACK},
        {"CompRelease", times & 0xFFFF, PRP_RELEASE},
        {"CompGain", static_cast<std::uint16_t>(packet.GetArg(2)), PRP_COMPGAIN},
    };
    std::vector<std::uint8_t> held = RecordBytes();
    bool changed = false;
    for (const Part& part : parts) {
        if (Field(part.field) == part.value) continue;
        SetField(part.field, part.value);
        ordinal = part.ordinal;
        changed = true;
    }
    // A compressor the record check refuses is left out whole, as a put of it is refused.
    return changed && KeepsRecordValid(held);
}

bool CCOMTANDUProcBlock::HandlePacket(const PacketPtr& packet) {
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
        case kLvl:
            ReportLevel(channel_, kGroup, *packet);
            return handled;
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
        case kVolBut:
            // Taken as it comes: no event and no dirty mark.
            volumeButton_ = static_cast<std::int16_t>(ValueWord(*packet));
            return handled;
        case kCompress:
            changed = HandleCompress(*packet, ordinal);
            break;
        case kGain:
        case kLabel:
        case kMute:
        case kCGroup:
        case kCompSel: {
            const PropertySpec& row = *Properties().ByReport(packet->GetCommand());
            changed = ApplyReport(row, *packet);
            ordinal = row.ordinal;
            if (row.ordinal == PRP_NAME && unit != nullptr)
                unit->OnChildNameChanged(kGroup, channel_, Text("Name"));
            break;
        }
        default:
            return HandlePacketChildren(packet);
    }
    if (changed) {
        FireDataChanged(ordinal, 0);
        if (unit != nullptr && ordinal == PRP_MUTE) unit->OnChildMuteChanged(channel_, kGroup);
        SetDirty(true);
    }
    return handled;
}
