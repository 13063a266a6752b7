/*
 * Keeps one camera preset as a raw settings record and exchanges it with the unit. Puts are tested
 * against the property table and the ranges of the control mode; BuildPresetPacket packs the
 * record into words, and HandlePacket unpacks the same words into a candidate that replaces the
 * record only if it is valid. The preset number, the control mode and the record are shared state
 * under CTreeGuard. Methods that hold the guard call others that take it again, so the lock has to
 * be re-entrant.
 */
#include "server/blocks/TANDUCamPreset.h"

#include <cstdio>
#include <cstring>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/records/ValueRules.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::PropertySpec;
using rows::ValueRule;

namespace {

constexpr std::size_t kNameChars = 16;

// Makes the row for an angle kept in hundredths: a put of 90 is stored as 9000. The rule is in
// stored units too, so -3000 to 9000 means -30 to 90 for the caller.
PropertySpec Angle(platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                   ValueRule putRule) {
    return {.dispid = dispid,
            .name = field,
            .field = field,
            .scale = 100,
            .putRule = std::move(putRule),
            .message = blocks::kValueBetweenDoubles,
            .form = MessageForm::Hundreds,
            .ordinal = ordinal};
}

}  // namespace

const rows::PropertyTable& CCOMTANDUCamPreset::Properties() {
    using D = ITANDUCamPreset::Dispid;
    // Built on the first call. The table's constructor looks up each field name, so a name missing
    // from the descriptor throws there.
    static const rows::PropertyTable table(
        CamPresetSettingsDescriptor(),
        {
            {.dispid = D::Name, .name = "Name", .field = "Name", .ordinal = PRP_NAME},
            // Tilt, zoom and the camera take the control mode's ranges besides.
            Angle(D::PanPos, "PanPos", PRP_PANPOS, ValueRule::Range(-10000, 10000)),
            Angle(D::TiltPos, "TiltPos", PRP_TILTPOS, ValueRule::Range(-3000, 9000)),
            Angle(D::ZoomPos, "ZoomPos", PRP_ZOOMPOS, ValueRule::Range(300, 6500)),
            {.dispid = D::CamChannel,
             .name = "CamChannel",
             .field = "CamChannel",
             .putRule = ValueRule::Range(1, 10),
             .message = blocks::kValueBetweenIntegers,
             .form = MessageForm::Integers,
             .ordinal = PRP_CAMCHANNEL},
        });
    return table;
}

const blocks::CameraRanges& CCOMTANDUCamPreset::Ranges() {
    CTreeGuard guard(*this);
    // The lookup gives null for a mode without ranges. SerializeExtra can load such a mode from a
    // stream, so the fallback keeps the returned reference valid.
    const blocks::CameraRanges* ranges = blocks::CameraRangesFor(ctrlMode_);
    return ranges != nullptr ? *ranges : *blocks::CameraRangesFor(CM_SONY);
}

std::string CCOMTANDUCamPreset::Name() {
    return Text("Name").substr(0, kNameChars);
}

// ---- ITANDUCamPreset ----

HRESULT CCOMTANDUCamPreset::get_Channel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(PresetChannel());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamPreset::get_CtrlMode(ECamCtrlMode* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<ECamCtrlMode>(ctrlMode_);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamPreset::put_CtrlMode(ECamCtrlMode value) {
    // A mode counts as valid when it has camera ranges.
    if (blocks::CameraRangesFor(value) == nullptr)
        return ReportError(blocks::kCtrlModeRange, kRefusedCode);
    CTreeGuard guard(*this);
    // The unit's mode, given to the preset: nothing to send, nothing to raise.
    if (ctrlMode_ != value) {
        // The held angles stay as they are; the new mode's ranges apply from the next put, check
        // or packet.
        ctrlMode_ = value;
        SetDirty(true);
    }
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamPreset::ExecutePreset() {
    CTreeGuard guard(*this);
    PacketPtr packet =
        kdp::NewKDPCommand(kdp::cmd::CAMPRESET, static_cast<std::uint32_t>(presetNumber_));
    // A packet that could not be made is null, and SendPacket returns false for it, so this one
    // test covers both failures.
    if (!SendPacket(packet, 2)) return ReportError(blocks::kPresetFailed, kFailedCode);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamPreset::CapturePreset(std::int16_t cameraNo, const UString& name) {
    // The length is tested before the conversion, which is limited to 16 characters, so a long
    // name is refused and not shortened.
    if (name.size() > kNameChars) return ReportError(rows::kTooManyCharacters, kRefusedCode);
    CTreeGuard guard(*this);
    if (!Ranges().channel.Accepts(cameraNo))
        return ReportError(blocks::kCameraChannelRange, kRefusedCode);
    char text[kNameChars + 1] = {};
    comTextToChars(name, text, kNameChars);
    // The text is tested twice: in its wide form for characters the unit can take, then as
    // converted bytes for the label rule.
    if (!isUnitText(name) || !IsValidLabelText(text))
        return ReportError(rows::kInvalidCharacters, kRefusedCode);
    const rows::RecordDescriptor& record = Record();
    // The record takes the name and camera before the packet goes out and keeps them if sending
    // fails.
    rows::RecordCodec::WriteText(*record.Find("Name"), Held(), text);
    SetField("CamChannel", cameraNo);
    SetDirty(true);
    // The unit stores the camera's current position under the preset.
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::CAMPRESETSET, 0);
    if (packet) {
        // Preset in the upper half, camera in the second byte, group in the lowest: preset 3 with
        // camera 2 gives 0x00030213.
        packet->SetArg(0, (static_cast<std::uint32_t>(presetNumber_) << 16) |
                              (static_cast<std::uint32_t>(cameraNo & 0xFF) << 8) | kGroup);
        packet->SetArgText(1, text, kNameChars);
        packet->SetSource(PacketSource());
    }
    if (!SendPacket(packet, 2)) return ReportError(blocks::kCaptureFailed, kFailedCode);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUCamPreset::SetPresetChannel(int number) {
    CTreeGuard guard(*this);
    presetNumber_ = number;
}

int CCOMTANDUCamPreset::PresetChannel() {
    CTreeGuard guard(*this);
    return presetNumber_;
}

// Packs the record in the layout HandlePacket reads. The result is null if no packet can be made,
// and SendPacket refuses that.
CCOMTANDUCamPreset::PacketPtr CCOMTANDUCamPreset::BuildPresetPacket() {
    CTreeGuard guard(*this);
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::CAMPRESETSET2, 0);
    if (!packet) return packet;
    // Cuts to 16 bits before widening, so the sign bits of a negative value do not spill into the
    // other half of the word: -100 becomes 0x0000FF9C.
    const auto half = [](std::int64_t value) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(value));
    };
    packet->SetArg(0, (static_cast<std::uint32_t>(presetNumber_) << 16) |
                          (half(Field("CamChannel")) << 8) | kGroup);
    // Pan is in the upper half and tilt in the lower: -100 and 200 give 0xFF9C00C8.
    packet->SetArg(1, (half(Field("PanPos")) << 16) | half(Field("TiltPos")));
    // Zoom has a word to itself and is sign-extended; the receiving side uses its low 16 bits.
    packet->SetArg(2, static_cast<std::uint32_t>(static_cast<std::int32_t>(Field("ZoomPos"))));
    // Sixteen characters fill words 3 to 6.
    packet->SetArgText(3, Name(), kNameChars);
    packet->SetSource(PacketSource());
    return packet;
}

// ---- the base's operations ----

bool CCOMTANDUCamPreset::IsDataValid() {
    CTreeGuard guard(*this);
    return IsValidCamPresetSettings(Held(), ctrlMode_);
}

void CCOMTANDUCamPreset::SetDefaults() {
    CTreeGuard guard(*this);
    InitCamPresetSettings(Held(), ctrlMode_);
}

// Tells the parent unit of a new name. The caller passes the name it saved before the change;
// nothing happens if the name is the same or there is no parent unit.
void CCOMTANDUCamPreset::TellUnitOfName(const std::string& oldName) {
    if (Name() == oldName) return;
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildNameChanged(kGroup, presetNumber_, Name());
}

void CCOMTANDUCamPreset::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    CTreeGuard guard(*this);
    // Saved as a copy, since the base call may replace the record that Name reads.
    const std::string name = Name();
    TTANDUBlock::PasteFromClipboard(rootDepth, recurse, parentType);
    TellUnitOfName(name);
}

void CCOMTANDUCamPreset::LoadFromDocument(int rootDepth, int recurse,
                                          const std::shared_ptr<CMemObjCollection>& collection) {
    CTreeGuard guard(*this);
    const std::string name = Name();
    TTANDUBlock::LoadFromDocument(rootDepth, recurse, collection);
    TellUnitOfName(name);
}

// Asks for the preset by its number in the upper half of the first word. The answer arrives as
// CAMPRESETSET2 in HandlePacket, and the quality turns to pending only if the request was sent.
void CCOMTANDUCamPreset::RequestFromUnit(int) {
    CTreeGuard guard(*this);
    PacketPtr packet = kdp::NewKDPRequest(kdp::cmd::CAMPRESETSET2);
    if (!packet) return;
    packet->SetArg(0, static_cast<std::uint32_t>(presetNumber_) << 16);
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

// The ordinal does not change what is sent. It matters afterwards: only a full send, PRP_ALL,
// marks the preset as pending upward.
void CCOMTANDUCamPreset::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    // Whatever changed, the unit takes the preset whole.
    if (SendPacket(BuildPresetPacket(), 2) && ordinal == PRP_ALL) SetQuality(QUALITY_PENDING_UP, 1);
}

bool CCOMTANDUCamPreset::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // The preset's commands are unaddressed: their first word stays as built.
    const std::uint32_t first = packet->GetArg(0);
    // The packet's own value is passed back in, so that setting the address does not lose it.
    packet->SetAddress(static_cast<std::uint8_t>(presetNumber_), kGroup, packet->GetValue());
    // The preset and camera numbers sit in the first word of an unaddressed command, so that word
    // is put back after SetAddress.
    if (!packet->IsAddressed()) packet->SetArg(0, first);
    return CTANDUBaseObj::SendPacket(packet, priority);
}

// The caller's group and channel are ignored; pending packets are found under the group and preset
// number that SendPacket uses.
std::int32_t CCOMTANDUCamPreset::PrioritizePending(int reserved1, int reserved2, int, int,
                                                   int subKey, int mark) {
    CTreeGuard guard(*this);
    return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, kGroup, presetNumber_, subKey,
                                            mark);
}

// Adds the control mode, one byte, to the serialized preset. The byte passes through a local, so
// ctrlMode_ changes only when a read delivered it.
std::int32_t CCOMTANDUCamPreset::SerializeExtra(int operation, int mode, std::uint8_t*& cursor,
                                                std::int32_t& remaining) {
    std::uint8_t controlMode = static_cast<std::uint8_t>(ctrlMode_);
    const std::int32_t size = StreamByte(operation, mode, cursor, remaining, controlMode);
    if (operation == kRead && size > 0) ctrlMode_ = controlMode;
    // A failure counts as zero bytes for the caller.
    return size < 0 ? 0 : size;
}

// Takes a CAMPRESETSET2 for this preset number and refuses other packets.
bool CCOMTANDUCamPreset::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    if (packet->GetCommand() != kdp::cmd::CAMPRESETSET2 ||
        (packet->GetArg(0) >> 16) != static_cast<std::uint32_t>(presetNumber_))
        return false;
    const rows::RecordDescriptor& record = Record();
    // Built apart from the held record, so a preset that fails the check leaves the current one
    // whole.
    std::uint8_t candidate[kCamPresetSettingsSize] = {};
    const auto put = [&](const char* name, std::int64_t value) {
        rows::RecordCodec::Write(*record.Find(name), candidate, value);
    };
    put("CamChannel", (packet->GetArg(0) >> 8) & 0xFF);
    // The cast to a signed 16-bit value brings the sign back: 0xFF9C becomes -100.
    put("PanPos", static_cast<std::int16_t>(packet->GetArg(1) >> 16));
    put("TiltPos", static_cast<std::int16_t>(packet->GetArg(1) & 0xFFFF));
    put("ZoomPos", static_cast<std::int16_t>(packet->GetArg(2) & 0xFFFF));
    rows::RecordCodec::WriteText(*record.Find("Name"), candidate,
                                 packet->GetArgText(3, kNameChars));
    // A preset the control mode cannot hold is dropped.
    if (IsValidCamPresetSettings(candidate, ctrlMode_) && !Codec().Equal(candidate, Held())) {
        // The old name has to be read before the copy, or TellUnitOfName would see no difference.
        const std::string name = Name();
        std::memcpy(Held(), candidate, kCamPresetSettingsSize);
        TellUnitOfName(name);
    }
    // Reached for a dropped or unchanged preset too: any answer ends the pending state.
    SetQuality(GetBaseQuality(), 1);
    // A packet with 255 as channel or group is applied but reported as not handled.
    return packet->GetChannel() != 255 && packet->GetGroup() != 255;
}
