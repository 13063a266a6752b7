#include "server/blocks/TANDUMic.h"

#include <cstring>

using namespace TANDUServeLib;
using blocks::MessageForm;
using blocks::PropertySpec;
using blocks::ValueRule;

namespace {

constexpr std::uint16_t kLvl = 9;
constexpr std::uint16_t kLvlReport = 10;
constexpr std::uint16_t kPutGet = 18;
constexpr std::uint16_t kLabel = 8;
constexpr std::uint16_t kGain = 5;
constexpr std::uint16_t kMute = 12;
constexpr std::size_t kPutGetDataSize = kMicSettingsSize + 3 * kFilterSettingsSize;  // 166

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

PropertySpec Number(platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                    std::uint16_t command, const char* message, MessageForm form,
                    ValueRule putRule = ValueRule::Any(), int scale = 1) {
    return {.dispid = dispid,
            .name = field,
            .field = field,
            .scale = scale,
            .putRule = std::move(putRule),
            .message = message,
            .form = form,
            .ordinal = ordinal,
            .command = command,
            .report = command};
}

PropertySpec TextRow(platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                     std::uint16_t command) {
    return {.dispid = dispid,
            .name = field,
            .field = field,
            .ordinal = ordinal,
            .command = command,
            .report = command};
}

}  // namespace

const blocks::PropertyTable& CCOMTANDUMIC::Properties() {
    using blocks::kValueBetweenDoubles;
    using blocks::kValueBetweenIntegers;
    constexpr auto kFixed = MessageForm::Fixed;
    constexpr auto kHundreds = MessageForm::Hundreds;
    constexpr auto kIntegers = MessageForm::Integers;
    static const blocks::PropertyTable table(MicSettingsDescriptor(), [] {
        std::vector<PropertySpec> rows{
            TextRow(1, "Name", PRP_NAME, kLabel),
            Number(3, "Gain", PRP_GAIN, kGain, kValueBetweenDoubles, kHundreds,
                   ValueRule::Range(-6500, 2000), 100),
            Toggle(5, "Mute", PRP_MUTE, kMute),
            TextRow(6, "Manufacturer", PRP_MANUFACTURER, 81),
            TextRow(7, "Model", PRP_MODEL, 82),
            Number(10, "DeviceType", PRP_DEVICETYPE, 85, kValueBetweenIntegers, kIntegers),
            Toggle(11, "AGC", PRP_AGC, 1),
            Toggle(12, "AEC", PRP_AEC, 27),
            Toggle(13, "NCSel", PRP_NCSEL, 62),
            Number(14, "CameraPreset", PRP_CAMERAPRESET, 55, kValueBetweenIntegers, kIntegers,
                   ValueRule::Range(0, 10)),
            Toggle(15, "PhantomPower", PRP_PHANTOMPOWER, 107),
            Number(16, "CoarseGain", PRP_COARSEGAIN, 105, blocks::kCoarseGainRange, kFixed,
                   ValueRule::Range(0, 8)),
            Number(17, "GatingMode", PRP_GATINGMODE, 108, blocks::kGatingModeRange, kFixed,
                   ValueRule::Range(0, 3)),
            Number(18, "NC", PRP_NC, 110, kValueBetweenIntegers, kIntegers,
                   ValueRule::Range(6, 15)),
            Toggle(19, "SpeechLift", PRP_SPEECHLIFT, 106),
            Number(20, "GateThreshold", PRP_GATERATIO, 109, kValueBetweenIntegers, kIntegers),
            Number(22, "HoldTime", PRP_HOLDTIME, 118, kValueBetweenDoubles, kHundreds,
                   ValueRule::Range(10, 800), 100),
            Number(23, "SpeechLevel", PRP_SPEECHLEVEL, 111, kValueBetweenIntegers, kIntegers),
            Number(24, "OffAttenuation", PRP_OFFATTENUATION, 112, kValueBetweenDoubles, kHundreds,
                   ValueRule::Range(0, 6000), 100),
            Number(25, "DecayRate", PRP_DECAYRATE, 113, blocks::kDecayRateRange, kFixed,
                   ValueRule::Range(1, 3)),
            Toggle(26, "ChairmanMic", PRP_CHAIRMANMIC, 114),
            Number(27, "NLP", PRP_NLP, 115, kValueBetweenIntegers, kIntegers),
            Toggle(29, "PAAdapt", PRP_PAADAPT, 120),
            Number(30, "PushToTalk", PRP_PUSHTOTALK, 69, kValueBetweenIntegers, kIntegers,
                   ValueRule::Range(0, 1)),
            Number(31, "PushToTalkThreshold", PRP_PTTTHRESHOLD, 93, kValueBetweenIntegers,
                   kIntegers, ValueRule::Range(-10000, 0), 100),
            Toggle(32, "AdaptiveAmbient", PRP_ADAPTIVEAMBIENT, 168),
            Number(33, "AmbientLevel", PRP_AMBIENTLEVEL, 169, kValueBetweenDoubles, kHundreds,
                   ValueRule::Range(-8000, 0), 100),
            {.dispid = 34, .name = "DefaultMic", .ordinal = PRP_DEFAULTMIC, .command = 200},
        };
        rows[1].directEvent = true;  // a gain report raises directly
        return rows;
    }());
    return table;
}

CCOMTANDUMIC::CCOMTANDUMIC()
    : meters_{MT_INPUT, MT_POSTGAIN, MT_ERL, MT_ERLE, MT_ERL_ERLE, MT_TAILTIME, MT_PREGAIN} {}

// ---- members of their own ----

HRESULT CCOMTANDUMIC::get_Channel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(Channel());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUMIC::get_MeterStatus(EMeterType type, EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    *value = static_cast<EOnOffToggle>(meters_.Flag(type));
    return platform::com::S_OK;
}

HRESULT CCOMTANDUMIC::put_MeterStatus(EMeterType type, EOnOffToggle value) {
    if (value < 0 || value > 2) return ReportError(blocks::kOffToToggle, kRefusedCode);
    const bool done = value == TGL_OFF ? DisableMeter(type) : EnableMeter(type);
    if (!done) return ReportError(blocks::kUnknownError, kRefusedCode);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUMIC::get_GetFilter(std::int16_t node, ComPtr<ITANDUFilter>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (node < 1 || node > kFilterCount || !filters_[node - 1])
        return ReportError(blocks::kNodeRange, kRefusedCode);
    *value = ComPtr<ITANDUFilter>(static_cast<ITANDUFilter*>(filters_[node - 1].get()));
    return platform::com::S_OK;
}

HRESULT CCOMTANDUMIC::get_NumFilters(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = kFilterCount;
    return platform::com::S_OK;
}

HRESULT CCOMTANDUMIC::DefaultMic() {
    SendProperty(PRP_DEFAULTMIC);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUMIC::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    InitMicSettings(Held(), DeviceType(), channel);
    for (int i = 0; i < kFilterCount; ++i)
        if (filters_[i])
            filters_[i]->SetAddress(3, static_cast<std::uint32_t>(channel * (channel + i) + 32));
}

int CCOMTANDUMIC::Channel() {
    CTreeGuard guard(*this);
    return channel_;
}

void CCOMTANDUMIC::SetUnitType(int objectType) {
    CTreeGuard guard(*this);
    unitType_ = objectType;
}

CCOMTANDUFilter* CCOMTANDUMIC::Filter(int node) {
    CTreeGuard guard(*this);
    if (node < 1 || node > kFilterCount) return nullptr;
    return filters_[node - 1].get();
}

int CCOMTANDUMIC::MeterUsageCount() {
    CTreeGuard guard(*this);
    return meters_.Count();
}

CCOMTANDUMIC::PacketPtr CCOMTANDUMIC::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    std::uint8_t data[kPutGetDataSize] = {};
    std::memcpy(data, Held(), kMicSettingsSize);
    SwapMicSettings(data);
    for (int i = 0; i < kFilterCount; ++i)
        if (filters_[i])
            filters_[i]->GetPacketRecord(data + kMicSettingsSize + i * kFilterSettingsSize);
    PacketPtr packet =
        kdp::NewKDPPutGetBlock(static_cast<std::uint8_t>(channel_), blocks::kGroupMics, 0, data,
                               sizeof data, kdp::kKdpSettingsBlockSize);
    if (packet) packet->SetSource(PacketSource());
    return packet;
}

std::uint8_t CCOMTANDUMIC::GetMuteValue() {
    CTreeGuard guard(*this);
    return static_cast<std::uint8_t>(Field("Mute"));
}

void CCOMTANDUMIC::SetMuteFromUnit(int value) {
    CTreeGuard guard(*this);
    const std::int64_t mute = blocks::ResolveToggle(value, Field("Mute"));
    if (mute == Field("Mute")) return;
    SetField("Mute", mute);
    FireDataChanged(PRP_MUTE, 0);
    SetDirty(true);
}

void CCOMTANDUMIC::SetOnPod(bool flag) {
    CTreeGuard guard(*this);
    onPod_ = flag ? 1 : 0;
    for (auto& filter : filters_)
        if (filter) filter->EnableModeDefaults(flag);
}

bool CCOMTANDUMIC::IsOnPod() {
    CTreeGuard guard(*this);
    return onPod_ != 0;
}

void CCOMTANDUMIC::ResetFilterModes() {
    CTreeGuard guard(*this);
    put_Gain(12.0f);
    for (auto& filter : filters_)
        if (filter) filter->SetModeDefaults();
}

bool CCOMTANDUMIC::EnableMeter(int type) {
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return false;
    if (meters_.Flag(type) == 0) {
        meters_.SetFlag(type, 1);
        SendLevelReport(blocks::kGroupMics, type, 1);
        return true;
    }
    CountMeterUser(meters_, true);
    return true;
}

bool CCOMTANDUMIC::DisableMeter(int type) {
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return false;
    if (meters_.Flag(type) != 0) {
        meters_.SetFlag(type, 0);
        return SendLevelReport(blocks::kGroupMics, type, 0);
    }
    CountMeterUser(meters_, false);
    return true;
}

// ---- the base's operations ----

void CCOMTANDUMIC::Init() {
    TTANDUBlock::Init();
    CTreeGuard guard(*this);
    for (int node = 1; node <= kFilterCount; ++node) {
        ComPtr<platform::com::ComObject<CCOMTANDUFilter>> filter;
        if (platform::com::ComObject<CCOMTANDUFilter>::create(&filter) != platform::com::S_OK)
            continue;
        AddChild(filter.get(), 3, static_cast<std::uint32_t>(31 + node));
        filter->SetNode(node);
        filter->SetOwnerGroup(blocks::kGroupMics);
        filters_[node - 1] = filter;
    }
    SetDefaults();
}

void CCOMTANDUMIC::Shutdown() {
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

void CCOMTANDUMIC::SetDefaults() {
    CTreeGuard guard(*this);
    std::memset(Held(), 0, kMicSettingsSize);
    if (channel_ > 0) SetChannel(channel_);
    InitMicSettings(Held(), DeviceType(), channel_);
    if (onPod_ != 0) ResetFilterModes();
}

void CCOMTANDUMIC::FireDataChanged(EPropertyOrd ordinal, int direct) {
    CTreeGuard guard(*this);
    TTANDUBlock::FireDataChanged(ordinal, direct);
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildPropertyChanged(blocks::kGroupMics, channel_, ordinal);
}

std::string CCOMTANDUMIC::Label() {
    return Text("Name").substr(0, 32);
}

void CCOMTANDUMIC::TellUnitOfLabelAndMute(const std::string& oldLabel) {
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return;
    if (Label() != oldLabel) unit->OnChildNameChanged(blocks::kGroupMics, channel_, Label());
    unit->OnMicMuteChanged();
}

void CCOMTANDUMIC::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    CTreeGuard guard(*this);
    const std::string label = Label();
    TTANDUBlock::PasteFromClipboard(rootDepth, recurse, parentType);
    TellUnitOfLabelAndMute(label);
}

void CCOMTANDUMIC::LoadFromDocument(int rootDepth, int recurse,
                                    const std::shared_ptr<CMemObjCollection>& collection) {
    CTreeGuard guard(*this);
    const std::string label = Label();
    TTANDUBlock::LoadFromDocument(rootDepth, recurse, collection);
    TellUnitOfLabelAndMute(label);
}

void CCOMTANDUMIC::RequestFromUnit(int flag) {
    if (flag != 0) return;
    CTreeGuard guard(*this);
    // A request of the mic's own (not an empty reply asked again) starts a new count.
    if (!askingAgain_) emptyReplies_ = 0;
    PacketPtr packet =
        kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), blocks::kGroupMics, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

void CCOMTANDUMIC::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    if (ordinal == PRP_ALL) {
        if (SendPacket(BuildPutGetPacket(), 2)) SetQuality(QUALITY_PENDING_UP, 1);
        return;
    }
    const PropertySpec* row = Properties().ByOrdinal(ordinal);
    if (row == nullptr) return;
    PacketPtr packet = NewRowPacket(*row);
    if (!packet) return;
    // The unit takes the ambient level as a positive attenuation.
    if (ordinal == PRP_AMBIENTLEVEL) SetValueWord(*packet, -Field("AmbientLevel"));
    SendPacket(packet, 2);
}

bool CCOMTANDUMIC::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    packet->SetAddress(static_cast<std::uint8_t>(channel_), blocks::kGroupMics, packet->GetValue());
    return CTANDUBaseObj::SendPacket(packet, priority);
}

std::int32_t CCOMTANDUMIC::PrioritizePending(int reserved1, int reserved2, int, int, int subKey,
                                             int mark) {
    CTreeGuard guard(*this);
    return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, blocks::kGroupMics, channel_,
                                            subKey, mark);
}

void CCOMTANDUMIC::SetQuality(EQuality quality, int tellParent) {
    CTreeGuard guard(*this);
    // The filters first, each telling the mic: the mic's own quality then meets its
    // filters' new one, not the one they had before (a read would stay pending).
    for (auto& filter : filters_)
        if (filter) filter->SetQuality(quality, 1);
    TTANDUBlock::SetQuality(quality, tellParent);
}

void CCOMTANDUMIC::HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed) {
    const std::size_t length = packet.GetDataLength();
    if (length == 0) {
        // Asked again, a few times in a row at most.
        if (emptyReplies_ < kMaxEmptyReplies) {
            ++emptyReplies_;
            askingAgain_ = true;
            RequestFromUnit(0);
            askingAgain_ = false;
        } else {
            SetQuality(QUALITY_CURRENT_ERROR, 1);
        }
        return;
    }
    emptyReplies_ = 0;
    const bool failedReply = packet.GetValue() == 0xFFFF;
    if (length < kMicSettingsSize && !failedReply) return;
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (!failedReply) {
        std::uint8_t record[kMicSettingsSize];
        std::memcpy(record, packet.GetData(), kMicSettingsSize);
        SwapMicSettings(record);
        if (IsValidMicSettings(record, DeviceType())) {
            quality = GetBaseQuality();
            if (!Codec().Equal(record, Held())) {
                const std::string label = Label();
                std::memcpy(Held(), record, kMicSettingsSize);
                changed = true;
                TellUnitOfLabelAndMute(label);
            }
            for (int i = 1; i <= kFilterCount; ++i) {
                if (kMicSettingsSize + kFilterSettingsSize * i > length) break;
                std::uint8_t filterRecord[kFilterSettingsSize];
                std::memcpy(filterRecord,
                            packet.GetData() + kMicSettingsSize + kFilterSettingsSize * (i - 1),
                            kFilterSettingsSize);
                SwapFilterSettings(filterRecord);
                if (filters_[i - 1]) filters_[i - 1]->SetFromRecord(filterRecord);
            }
        } else if (IBlockUnit* unit = blocks::ParentUnit(*this)) {
            unit->OnAsyncError(
                blocks::kInvalidRecordError,
                blocks::ChannelGroupText(channel_, blocks::kGroupMics) + blocks::kInvalidMicObject);
        }
    }
    SetQuality(quality, 1);
}

bool CCOMTANDUMIC::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    if (packet->IsAddressed() &&
        (!kdp::CKDPBinPacket::ChannelsMatch(packet->GetChannel(),
                                            static_cast<std::uint8_t>(channel_)) ||
         !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), blocks::kGroupMics)))
        return false;
    const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
    const std::uint16_t command = packet->GetCommand();
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (command == kLvl) {
        ReportLevel(channel_, blocks::kGroupMics, *packet);
        return handled;
    }
    if (command == kLvlReport) {
        const int type = packet->GetValue();
        const bool on = packet->GetArg(1) != 0;
        if (meters_.Offers(type) && meters_.Flag(type) != (on ? 1 : 0)) {
            meters_.SetFlag(type, on ? 1 : 0);
            SetDirty(true);
        }
        CountMeterUser(meters_, on);
        return handled;
    }
    if (command == kPutGet) {
        bool changed = false;
        HandlePutGet(*packet, changed);
        if (changed) {
            FireDataChanged(PRP_ALL, 0);
            SetDirty(true);
        }
        return handled;
    }
    const PropertySpec* row = Properties().ByReport(command);
    if (row == nullptr || *row->field == '\0') return HandlePacketChildren(packet);
    const std::string label = Label();
    const bool changed = ApplyReport(*row, *packet);
    if (changed) {
        FireDataChanged(row->ordinal, row->directEvent ? 1 : 0);
        if (unit != nullptr) {
            if (row->ordinal == PRP_GAIN) unit->OnVolumeSourceChanged(channel_, blocks::kGroupMics);
            if (row->ordinal == PRP_MUTE) unit->OnChildMuteChanged(channel_, blocks::kGroupMics);
            if (row->ordinal == PRP_NAME)
                unit->OnChildNameChanged(blocks::kGroupMics, channel_, Label());
        }
        SetDirty(true);
    }
    if (command == kMute && unit != nullptr) unit->OnMicMuteChanged();
    return handled;
}
