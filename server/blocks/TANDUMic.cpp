/*
 * Runs one microphone channel: its settings record, the limits on its properties and the three
 * equaliser filters it owns. A property table ties members to record fields, unit commands and
 * allowed ranges. Init makes the filters and then applies defaults, and SetChannel places the mic
 * and its filters within the unit. Whole-record transfers carry the mic's record followed by the
 * filters' records. When a mute report or a new record arrives, the parent unit is told that the
 * mutes may have changed.
 */
#include "server/blocks/TANDUMic.h"

#include <cstring>

#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::PropertySpec;
using rows::TextRow;
using rows::ToggleRow;
using rows::ValueRule;

namespace {

// Room for the mic's record and the records of its three filters. The 3 must follow kFilterCount,
// because BuildPutGetPacket writes all the filter records into a stack buffer of this size.
constexpr std::size_t kPutGetDataSize = kMicSettingsSize + 3 * kFilterSettingsSize;  // 166

// The mic's numbers name their refusal first; most take any value the record takes.
PropertySpec Number(platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                    std::uint16_t command, const char* message, MessageForm form,
                    ValueRule putRule = ValueRule::Any(), int scale = 1) {
    return rows::NumberRow(dispid, field, ordinal, command, std::move(putRule), message, form,
                           scale);
}

}  // namespace

const rows::PropertyTable& CCOMTANDUMIC::Properties() {
    using D = ITANDUMic::Dispid;
    using blocks::kValueBetweenDoubles;
    using blocks::kValueBetweenIntegers;
    constexpr auto kFixed = MessageForm::Fixed;
    constexpr auto kHundreds = MessageForm::Hundreds;
    constexpr auto kIntegers = MessageForm::Integers;
    static const rows::PropertyTable table(MicSettingsDescriptor(), [] {
        // Ranges are in the record's units, and the scale relates those to the member's value:
        // Gain runs from -6500 to 2000 at scale 100, which is -65.00 to 20.00 for the caller.
        std::vector<PropertySpec> rows{
            TextRow(D::Name, "Name", PRP_NAME, kdp::cmd::LABEL),
            Number(D::Gain, "Gain", PRP_GAIN, kdp::cmd::GAIN, kValueBetweenDoubles, kHundreds,
                   ValueRule::Range(-6500, 2000), 100),
            ToggleRow(D::Mute, "Mute", PRP_MUTE, kdp::cmd::MUTE),
            TextRow(D::Manufacturer, "Manufacturer", PRP_MANUFACTURER, kdp::cmd::MANUFACTURER),
            TextRow(D::Model, "Model", PRP_MODEL, kdp::cmd::DEVICE),
            Number(D::DeviceType, "DeviceType", PRP_DEVICETYPE, kdp::cmd::DEVICETYPE,
                   kValueBetweenIntegers, kIntegers),
            ToggleRow(D::AGC, "AGC", PRP_AGC, kdp::cmd::AGC),
            ToggleRow(D::AEC, "AEC", PRP_AEC, kdp::cmd::AEC),
            ToggleRow(D::NCSel, "NCSel", PRP_NCSEL, kdp::cmd::NCSEL),
            Number(D::CameraPreset, "CameraPreset", PRP_CAMERAPRESET, kdp::cmd::MICCAMPRESET,
                   kValueBetweenIntegers, kIntegers, ValueRule::Range(0, 10)),
            ToggleRow(D::PhantomPower, "PhantomPower", PRP_PHANTOMPOWER, kdp::cmd::PP),
            Number(D::CoarseGain, "CoarseGain", PRP_COARSEGAIN, kdp::cmd::MLINE,
                   blocks::kCoarseGainRange, kFixed, ValueRule::Range(0, 8)),
            Number(D::GatingMode, "GatingMode", PRP_GATINGMODE, kdp::cmd::GMODE,
                   blocks::kGatingModeRange, kFixed, ValueRule::Range(0, 3)),
            Number(D::NC, "NC", PRP_NC, kdp::cmd::NCD, kValueBetweenIntegers, kIntegers,
                   ValueRule::Range(6, 15)),
            ToggleRow(D::SpeechLift, "SpeechLift", PRP_SPEECHLIFT, kdp::cmd::SPLIFT),
            Number(D::GateThreshold, "GateThreshold", PRP_GATERATIO, kdp::cmd::GRATIO,
                   kValueBetweenIntegers, kIntegers),
            Number(D::HoldTime, "HoldTime", PRP_HOLDTIME, kdp::cmd::GHOLD, kValueBetweenDoubles,
                   kHundreds, ValueRule::Range(10, 800), 100),
            Number(D::SpeechLevel, "SpeechLevel", PRP_SPEECHLEVEL, kdp::cmd::SPLEVEL,
                   kValueBetweenIntegers, kIntegers),
            Number(D::OffAttenuation, "OffAttenuation", PRP_OFFATTENUATION, kdp::cmd::OFFA,
                   kValueBetweenDoubles, kHundreds, ValueRule::Range(0, 6000), 100),
            Number(D::DecayRate, "DecayRate", PRP_DECAYRATE, kdp::cmd::DECAY,
                   blocks::kDecayRateRange, kFixed, ValueRule::Range(1, 3)),
            ToggleRow(D::ChairmanMic, "ChairmanMic", PRP_CHAIRMANMIC, kdp::cmd::CHAIRO),
            Number(D::NLP, "NLP", PRP_NLP, kdp::cmd::NLP, kValueBetweenIntegers, kIntegers),
            ToggleRow(D::PAAdapt, "PAAdapt", PRP_PAADAPT, kdp::cmd::PAA),
            Number(D::PushToTalk, "PushToTalk", PRP_PUSHTOTALK, kdp::cmd::PUSHTOTALK,
                   kValueBetweenIntegers, kIntegers, ValueRule::Range(0, 1)),
            Number(D::PushToTalkThreshold, "PushToTalkThreshold", PRP_PTTTHRESHOLD,
                   kdp::cmd::PTTTHRESHOLD, kValueBetweenIntegers, kIntegers,
                   ValueRule::Range(-10000, 0), 100),
            ToggleRow(D::AdaptiveAmbient, "AdaptiveAmbient", PRP_ADAPTIVEAMBIENT, kdp::cmd::AAMB),
            Number(D::AmbientLevel, "AmbientLevel", PRP_AMBIENTLEVEL, kdp::cmd::AMBLVL,
                   kValueBetweenDoubles, kHundreds, ValueRule::Range(-8000, 0), 100),
            {.dispid = D::DefaultMic,
             .name = "DefaultMic",
             .ordinal = PRP_DEFAULTMIC,
             .command = kdp::cmd::DEFAULTMIC},
        };
        // Index 1 is Gain by its place in the list above; a row inserted before it would hand the
        // flag to a different property.
        rows[1].directEvent = true;  // a gain report raises directly
        return rows;
    }());
    return table;
}

CCOMTANDUMIC::CCOMTANDUMIC()
    : TChannelMembers(
          {MT_INPUT, MT_POSTGAIN, MT_ERL, MT_ERLE, MT_ERL_ERLE, MT_TAILTIME, MT_PREGAIN}) {}

std::span<const blocks::OwnCommand<CCOMTANDUMIC>> CCOMTANDUMIC::OwnCommands() {
    // Mute has a row in the table as well; listing it here routes its reports to TakeMute, which
    // applies that row and then tells the unit. The array is static, so the returned span stays
    // valid.
    static constexpr blocks::OwnCommand<CCOMTANDUMIC> kCommands[] = {
        {kdp::cmd::MUTE, &CCOMTANDUMIC::TakeMute},
    };
    return kCommands;
}

// ---- members of their own ----

HRESULT CCOMTANDUMIC::get_GetFilter(std::int16_t node, ComPtr<ITANDUFilter>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    CCOMTANDUFilter* filter = filters_.At(node);
    if (filter == nullptr) return ReportError(blocks::kNodeRange, kRefusedCode);
    *value = ComPtr<ITANDUFilter>(static_cast<ITANDUFilter*>(filter));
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
    // SetDefaults calls this method with the guard already held, so the guard has to be one that
    // the same thread can take twice.
    channel_ = channel;
    InitMicSettings(Held(), DeviceType(), channel);
    filters_.Readdress([channel](int node) { return channel * (channel + node - 1) + 32; });
}

CCOMTANDUFilter* CCOMTANDUMIC::Filter(int node) {
    CTreeGuard guard(*this);
    return filters_.At(node);
}

CCOMTANDUMIC::PacketPtr CCOMTANDUMIC::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    std::uint8_t data[kPutGetDataSize] = {};
    // The work is done on a copy because SwapMicSettings changes the bytes in place, and the held
    // record must stay in the form the property rows read.
    std::memcpy(data, Held(), kMicSettingsSize);
    SwapMicSettings(data);
    filters_.WriteRecords(data + kMicSettingsSize);
    PacketPtr packet = kdp::NewKDPPutGetBlock(static_cast<std::uint8_t>(channel_), kGroup, 0, data,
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
    // A toggle request is first turned into a definite value based on the current one, so the
    // comparison below works for it too. An unchanged mute raises no event and does not mark the
    // object dirty.
    const std::int64_t mute = rows::ResolveToggle(value, Field("Mute"));
    if (mute == Field("Mute")) return;
    SetField("Mute", mute);
    FireDataChanged(PRP_MUTE, 0);
    SetDirty(true);
}

void CCOMTANDUMIC::SetOnPod(bool flag) {
    CTreeGuard guard(*this);
    onPod_ = flag ? 1 : 0;
    filters_.ForEach([flag](CCOMTANDUFilter& filter, int) { filter.EnableModeDefaults(flag); });
}

bool CCOMTANDUMIC::IsOnPod() {
    CTreeGuard guard(*this);
    return onPod_ != 0;
}

void CCOMTANDUMIC::ResetFilterModes() {
    CTreeGuard guard(*this);
    // Goes through the member's put and not SetField, so the Gain row's rule applies: 12.0 times
    // the scale of 100 is 1200, inside -6500 to 2000.
    put_Gain(12.0f);
    filters_.ForEach([](CCOMTANDUFilter& filter, int) { filter.SetModeDefaults(); });
}

// ---- the base's operations ----

void CCOMTANDUMIC::Init() {
    TTANDUBlock::Init();
    CTreeGuard guard(*this);
    // The filters must exist before SetDefaults, which can readdress them and reset their modes.
    // Nodes 1 to 3 start out with 32, 33 and 34 until SetChannel replaces these numbers.
    filters_.Make(*this, kGroup, [](int node) { return 31 + node; });
    SetDefaults();
}

void CCOMTANDUMIC::Shutdown() {
    {
        // The inner block lets go of this guard before the base shuts down, and the filters are
        // removed while the mic that owns them is still whole.
        CTreeGuard guard(*this);
        filters_.Remove(*this);
    }
    TTANDUBlock::Shutdown();
}

void CCOMTANDUMIC::SetDefaults() {
    CTreeGuard guard(*this);
    // A mic with no channel yet (0) skips the readdressing but still has its record initialised.
    // The on-pod reset comes last so that its gain of 12 stands over what InitMicSettings put in.
    std::memset(Held(), 0, kMicSettingsSize);
    if (channel_ > 0) SetChannel(channel_);
    InitMicSettings(Held(), DeviceType(), channel_);
    if (onPod_ != 0) ResetFilterModes();
}

// An ambient level of -45.00 is held as -4500 and goes out as 4500. The sign changes in the packet
// alone, so the held value stays within the row's range of -8000 to 0.
CCOMTANDUMIC::PacketPtr CCOMTANDUMIC::NewPropertyPacket(EPropertyOrd ordinal, bool& known) {
    PacketPtr packet = TChannelBlock::NewPropertyPacket(ordinal, known);
    // The unit takes the ambient level as a positive attenuation.
    if (packet && ordinal == PRP_AMBIENTLEVEL) SetValueWord(*packet, -Field("AmbientLevel"));
    return packet;
}

// The filters are told to inform their parent whatever tellParent says; that argument governs just
// the mic's own step at the end.
void CCOMTANDUMIC::SetQuality(EQuality quality, int tellParent) {
    CTreeGuard guard(*this);
    // The filters first, each telling the mic: the mic's own quality then meets its
    // filters' new one, not the one they had before (a read would stay pending).
    filters_.ForEach([quality](CCOMTANDUFilter& filter, int) { filter.SetQuality(quality, 1); });
    TTANDUBlock::SetQuality(quality, tellParent);
}

void CCOMTANDUMIC::TakeRecordExtra(const kdp::CKDPBinPacket& packet) {
    // A short reply still carries the filters whose records it holds whole.
    const std::size_t length = packet.GetDataLength();
    // This test also keeps the subtraction below from wrapping: the sizes are unsigned, so a
    // length under the mic's size would turn into a huge count.
    if (length <= kMicSettingsSize) return;
    filters_.TakeRecords(packet.GetData() + kMicSettingsSize, length - kMicSettingsSize);
}

void CCOMTANDUMIC::RecordReplaced(const std::string& oldLabel) {
    TChannelBlock::RecordReplaced(oldLabel);
    // A new record may carry another mute, so the unit is told without a comparison; a mic with no
    // parent unit skips this.
    if (IBlockUnit* unit = blocks::ParentUnit(*this)) unit->OnMicMuteChanged();
}

void CCOMTANDUMIC::RecordReplacedByDocument(const std::string& oldLabel) {
    TellUnitOfLabel(oldLabel);
    if (IBlockUnit* unit = blocks::ParentUnit(*this)) unit->OnMicMuteChanged();
}

// Every mute report tells the unit, which follows the mics' mutes, changed or not.
bool CCOMTANDUMIC::TakeMute(kdp::CKDPBinPacket& packet) {
    // Relies on the Mute row in Properties: ByReport has to find it, as the result is dereferenced
    // at once.
    TakeRowReport(*Properties().ByReport(kdp::cmd::MUTE), packet);
    if (IBlockUnit* unit = blocks::ParentUnit(*this)) unit->OnMicMuteChanged();
    return true;
}
