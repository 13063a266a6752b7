/*
 * Keeps one channel's gain, mute, compressor and volume-button settings in step between clients
 * and the unit. Plain members are rows of the property table, which the shared base puts, sends
 * and reads; the compressor and the volume button are packed in NewPropertyPacket and their
 * reports come back through OwnCommands. Init has to run before SetChannel, because it creates the
 * filters that SetChannel renumbers. The public methods that touch the record, volumeButton_, the
 * meters or the filters take the tree guard, while the private Take handlers take none of their
 * own.
 */
#include "server/blocks/TANDUProcBlock.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::PropertySpec;
using rows::ValueRule;

namespace {

// Ramp packs rate and target into one 16-bit word, so each limit has to stay within a single byte,
// the rate's as a signed one.
constexpr int kRateLimit = 50;
constexpr int kTargetHighest = 18;
constexpr int kVolumeButtonFirst = 1;
constexpr int kVolumeButtonLast = 3;

// A compressor member: its put range in stored units; COMPRESS carries them all, so
// none has a report of its own (the COMPRESS report is read by hand).
PropertySpec Compressor(platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                        ValueRule putRule, int scale) {
    // The scale picks both the refusal text and how its limits are printed: scale 1 prints
    // integers, while with scale 100 a stored limit of 2000 stands for 20.
    return {.dispid = dispid,
            .name = field,
            .field = field,
            .scale = scale,
            .putRule = std::move(putRule),
            .message = scale == 1 ? blocks::kValueBetweenIntegers : blocks::kValueBetweenDoubles,
            .form = scale == 1 ? MessageForm::Integers : MessageForm::Hundreds,
            .ordinal = ordinal,
            .command = kdp::cmd::COMPRESS};
}

}  // namespace

const rows::PropertyTable& CCOMTANDUProcBlock::Properties() {
    using D = ITANDUProcBlock::Dispid;
    // Built on the first call and shared by all objects of the class, so a row must hold nothing
    // that belongs to one channel. Ranges are in stored units: Gain, with scale 100, takes -6500
    // to 2000, which is -65 to 20 dB.
    static const rows::PropertyTable table(
        ProcBlockSettingsDescriptor(),
        {
            {.dispid = D::Name,
             .name = "Name",
             .field = "Name",
             .ordinal = PRP_NAME,
             .command = kdp::cmd::LABEL,
             .report = kdp::cmd::LABEL,
             // A label report always counts: the unit hears of it every time.
             .equalReportCounts = true},
            {.dispid = D::Gain,
             .name = "Gain",
             .field = "Gain",
             .scale = 100,
             .putRule = ValueRule::Range(-6500, 2000),
             .message = blocks::kValueBetweenDoubles,
             .form = MessageForm::Hundreds,
             .ordinal = PRP_GAIN,
             .command = kdp::cmd::GAIN,
             .report = kdp::cmd::GAIN},
            rows::ToggleRow(D::Mute, "Mute", PRP_MUTE, kdp::cmd::MUTE),
            // The record allows group 5 and releases from 100 ms; a put stays inside
            // both its own range and the record's.
            {.dispid = D::CompGroup,
             .name = "CompGroup",
             .field = "CompGroup",
             .putRule = ValueRule::Range(0, 4),
             .message = blocks::kValueBetweenIntegers,
             .form = MessageForm::Integers,
             .ordinal = PRP_COMPGROUP,
             .command = kdp::cmd::CGROUP,
             .report = kdp::cmd::CGROUP},
            rows::ToggleRow(D::CompSelect, "CompSelect", PRP_COMPSELECT, kdp::cmd::COMPSEL),
            Compressor(D::CompThreshold, "CompThreshold", PRP_THRESHOLD, ValueRule::Range(-60, 20),
                       1),
            Compressor(D::CompGain, "CompGain", PRP_COMPGAIN, ValueRule::Range(0, 2000), 100),
            Compressor(D::CompRatio, "CompRatio", PRP_RATIO, ValueRule::Range(1, 20), 1),
            Compressor(D::CompAttack, "CompAttack", PRP_ATTACK, ValueRule::Range(0, 10000), 100),
            Compressor(D::CompRelease, "CompRelease", PRP_RELEASE, ValueRule::Range(0, 2000), 1),
        });
    return table;
}

CCOMTANDUProcBlock::CCOMTANDUProcBlock() : TChannelMembers({MT_INPUT, MT_POSTGAIN, MT_OUTPUT}) {}

std::span<const blocks::OwnCommand<CCOMTANDUProcBlock>> CCOMTANDUProcBlock::OwnCommands() {
    // The returned span only points at this array, so the array needs static storage. COMPRESS has
    // a handler because five members share one report, VOLBUT because its value lives outside the
    // record.
    static constexpr blocks::OwnCommand<CCOMTANDUProcBlock> kCommands[] = {
        {kdp::cmd::VOLBUT, &CCOMTANDUProcBlock::TakeVolumeButton},
        {kdp::cmd::COMPRESS, &CCOMTANDUProcBlock::TakeCompress},
    };
    return kCommands;
}

// ---- members of their own ----

HRESULT CCOMTANDUProcBlock::get_NumFilters(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = kFilterCount;
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::get_GetFilter(std::int16_t node, ComPtr<ITANDUFilter>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    // A null filter becomes an error for the caller, and *value is then left untouched.
    CCOMTANDUFilter* filter = filters_.At(node);
    if (filter == nullptr) return ReportError(blocks::kProcNodeRange, kRefusedCode);
    *value = ComPtr<ITANDUFilter>(static_cast<ITANDUFilter*>(filter));
    return platform::com::S_OK;
}

// Checks, builds and sends without storing anything, so a ramp changes no property here and raises
// no event. A packet that cannot be made and one that cannot be sent give the same error.
HRESULT CCOMTANDUProcBlock::Ramp(std::int16_t rate, std::int16_t target) {
    // The target travels in the value word's low byte, so a negative one could not
    // reach the unit.
    if (rate < -kRateLimit || rate > kRateLimit || target < 0 || target > kTargetHighest)
        return ReportError(blocks::kVariableOutOfRange, kRefusedCode);
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::RAMP, 0);
    if (!packet) return ReportError(blocks::kFailedToSendPacket, kSendFailedCode);
    // The rate in the high byte (its sign carried in it), the target in the low byte.
    const auto word = static_cast<std::uint16_t>((static_cast<std::uint16_t>(rate) << 8) |
                                                 static_cast<std::uint16_t>(target));
    // Rate -5 with target 10 gives 0xFB0A: the cast turns -5 into 0xFFFB, the shift moves FB into
    // the high byte and the outer cast drops what lies above 16 bits.
    SetValueWord(*packet, word);
    packet->SetSource(PacketSource());
    if (!SendPacket(packet, 2)) return ReportError(blocks::kFailedToSendPacket, kSendFailedCode);
    return platform::com::S_OK;
}

// Gives 0 until a put or a report has set the assignment, although a put accepts 1 to 3.
HRESULT CCOMTANDUProcBlock::get_VolumeButton(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = volumeButton_;
    return platform::com::S_OK;
}

HRESULT CCOMTANDUProcBlock::put_VolumeButton(std::int16_t value) {
    if (value < kVolumeButtonFirst || value > kVolumeButtonLast)
        return ReportError(rows::RefusalText({.message = blocks::kValueBetweenIntegers},
                                             kVolumeButtonFirst, kVolumeButtonLast),
                           kRefusedCode);
    CTreeGuard guard(*this);
    // An equal value succeeds with nothing sent. A new one is stored before SendProperty because
    // NewPropertyPacket reads volumeButton_, not the argument.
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
    // Gives each filter a number that no other channel uses: nodes 1 to 4 become 1, 3, 5, 7 on
    // channel 1, then 4, 8, 12, 16 on channel 2 and 9, 15, 21, 27 on channel 3.
    filters_.Readdress([channel](int node) { return channel * (channel + 2 * (node - 1)); });
}

void CCOMTANDUProcBlock::SetGainFromUnit(float gain) {
    CTreeGuard guard(*this);
    std::int64_t value = 0;
    // The gain is stored in hundredths: 0.125 dB scales to 12.5 and rounds to 13, and -0.125 dB to
    // -13. A gain that cannot be scaled is dropped silently.
    if (!rows::ScaleValue(gain, 100, rows::Rounding::HalfAwayFromZero, value)) return;
    const rows::FieldSpec& field = *ProcBlockSettingsDescriptor().Find("Gain");
    // The record's own rule decides here, not the put range of the Gain row. An equal value ends
    // here too, so a repeated volume raises no event.
    if (!field.valid.Accepts(value) || value == Field("Gain")) return;
    SetField("Gain", value);
    FireDataChanged(PRP_GAIN, 1);
}

CCOMTANDUFilter* CCOMTANDUProcBlock::Filter(int node) {
    CTreeGuard guard(*this);
    return filters_.At(node);
}

CCOMTANDUProcBlock::PacketPtr CCOMTANDUProcBlock::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    std::uint8_t data[kPutGetDataSize] = {};
    std::memcpy(data, Held(), kProcBlockSettingsSize);
    // The swap works on the copy; done on Held() it would spoil the record that the members read.
    // The filter records then follow directly behind it.
    SwapProcBlockSettings(data);
    filters_.WriteRecords(data + kProcBlockSettingsSize);
    PacketPtr packet = kdp::NewKDPPutGetBlock(static_cast<std::uint8_t>(channel_), kGroup, 0, data,
                                              sizeof data, kdp::kKdpSettingsBlockSize);
    if (packet) packet->SetSource(PacketSource());
    return packet;
}

bool CCOMTANDUProcBlock::EnableMeter(int type, bool send) {
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return false;
    if (!send) {
        // Without sending, the first enable of a type raises its flag, and a further one counts a
        // user of the meter set instead.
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
        // Mirrors the unsent enable: a raised flag is lowered first, and with the flag already
        // down a user is counted off. Two enables and two disables thus move the flag up and down
        // once and count one user on and one off.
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
        filters_.ForEach(
            [quality](CCOMTANDUFilter& filter, int) { filter.SetQuality(quality, 1); });
    // The block takes the quality even when its filters were skipped.
    SetQuality(quality, 1);
}

// ---- the base's operations ----

void CCOMTANDUProcBlock::Init() {
    TTANDUBlock::Init();
    CTreeGuard guard(*this);
    // The filters start out numbered by node; SetChannel gives them their numbers per channel.
    // SetDefaults takes the guard again while it is held here, so the guard has to nest.
    filters_.Make(*this, kGroup, [](int node) { return node; });
    SetDefaults();
}

void CCOMTANDUProcBlock::Shutdown() {
    {
        // The inner braces release the guard before the base's Shutdown runs.
        CTreeGuard guard(*this);
        filters_.Remove(*this);
    }
    TTANDUBlock::Shutdown();
}

void CCOMTANDUProcBlock::SetDefaults() {
    CTreeGuard guard(*this);
    InitProcBlockSettings(Held(), channel_);
}

CCOMTANDUProcBlock::PacketPtr CCOMTANDUProcBlock::NewCompressPacket() {
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::COMPRESS, 0);
    if (!packet) return packet;
    const auto threshold = static_cast<std::uint8_t>(Field("CompThreshold"));
    const auto ratio = static_cast<std::uint8_t>(Field("CompRatio"));
    // A threshold of -20 becomes the byte 0xEC, so with ratio 4 the word is 0xEC04. Without the
    // byte cast the sign bits of a negative threshold would spill above the word.
    SetValueWord(*packet, (threshold << 8) | ratio);
    // Attack sits in the upper half and release in the lower: 500 and 200 give 0x01F400C8. Both
    // put ranges stay below 65536, so neither runs into the other.
    packet->SetArg(1,
                   static_cast<std::uint32_t>((Field("CompAttack") << 16) | Field("CompRelease")));
    packet->SetArg(2, static_cast<std::uint32_t>(Field("CompGain")));
    return packet;
}

CCOMTANDUProcBlock::PacketPtr CCOMTANDUProcBlock::NewPropertyPacket(EPropertyOrd ordinal,
                                                                    bool& known) {
    // The compressor and volume-button cases leave known as the caller passed it; the base gets it
    // for the remaining ordinals.
    switch (ordinal) {
        case PRP_COMPGAIN:
        case PRP_THRESHOLD:
        case PRP_RATIO:
        case PRP_ATTACK:
        case PRP_RELEASE:
            return NewCompressPacket();
        case PRP_VOLBUT: {
            PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::VOLBUT, 0);
            if (packet) SetValueWord(*packet, volumeButton_);
            return packet;
        }
        default:
            return TChannelBlock::NewPropertyPacket(ordinal, known);
    }
}

void CCOMTANDUProcBlock::TakeRecordExtra(const kdp::CKDPBinPacket& packet) {
    // The filters are taken only from a reply that holds all four.
    if (packet.GetDataLength() < kPutGetDataSize) return;
    filters_.TakeRecords(packet.GetData(kProcBlockSettingsSize),
                         kPutGetDataSize - kProcBlockSettingsSize);
}

// Taken as it comes: no event and no dirty mark.
bool CCOMTANDUProcBlock::TakeVolumeButton(kdp::CKDPBinPacket& packet) {
    volumeButton_ = static_cast<std::int16_t>(ValueWord(packet));
    return true;
}

bool CCOMTANDUProcBlock::TakeCompress(kdp::CKDPBinPacket& packet) {
    EPropertyOrd ordinal = PRP_ALL;
    // Undoes the packing of NewCompressPacket: 0xEC04 reads as threshold -20 and ratio 4. The
    // threshold byte must pass through a signed type, or -20 would arrive as 236.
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
    // Copied before the first field is written, so the check after the loop has the old record to
    // fall back on.
    std::vector<std::uint8_t> held = RecordBytes();
    bool changed = false;
    for (const Part& part : parts) {
        if (Field(part.field) == part.value) continue;
        SetField(part.field, part.value);
        // Overwritten at each difference, so one event stands for the whole report: if threshold
        // and release both differ, it names PRP_RELEASE.
        ordinal = part.ordinal;
        changed = true;
    }
    // A compressor the record check refuses is left out whole, as a put of it is refused.
    if (changed && KeepValidAfterReport(held)) {
        // A report equal to the record, such as the echo of a put, gets no event and no dirty
        // mark.
        FireDataChanged(ordinal, 0);
        SetDirty(true);
    }
    return true;
}
