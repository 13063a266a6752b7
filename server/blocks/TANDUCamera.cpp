/*
 * Drives the camera live: moves, angles, zoom and preset recall. Angles are held as floats in
 * degrees and travel as signed hundredths; PutAngle tests them against the control mode's ranges,
 * SendProperty packs them, and HandlePacket takes them back and limits them to the same ranges.
 * Packets leave through SendPacket, which fills in the current camera channel. The quality is held
 * at current by KeepCurrent, whatever the base or the children report. Shared state is guarded by
 * CTreeGuard, which nested calls take again, so the lock has to be re-entrant.
 */
#include "server/blocks/TANDUCamera.h"

#include <cstdio>

#include "server/blocks/BlockTexts.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/rows/PropertyTable.h"

using namespace TANDUServeLib;

namespace {

constexpr int kPresetFirst = 1;
constexpr int kPresetLast = 10;

// For patterns with two integer places. The argument type picks the overload, so it must agree
// with the pattern; the text is cut at 127 characters.
std::string Format(const char* pattern, int lo, int hi) {
    char text[128] = {};
    std::snprintf(text, sizeof text, pattern, lo, hi);
    return text;
}

// For patterns with two floating-point places.
std::string Format(const char* pattern, double lo, double hi) {
    char text[128] = {};
    std::snprintf(text, sizeof text, pattern, lo, hi);
    return text;
}

// Angles travel as signed 16-bit hundredths of a degree.
std::int16_t ToHundredths(float angle) {
    return static_cast<std::int16_t>(kdp::KDPToHundredths(angle));
}

// Uses the low 16 bits as a signed number, so 0xFF9C is -100 hundredths, or -1 degree, whatever
// the upper half holds.
float FromHundredths(std::uint32_t word) {
    return static_cast<float>(kdp::KDPFromHundredths(static_cast<std::int16_t>(word)));
}

// The angle limited to the range; true when it moved.
bool Clamp(float& angle, const rows::ValueRule& range) {
    // Compared in hundredths, the unit of the range, so an angle that rounds to the limit counts
    // as inside. With a maximum of 9000, an angle of 95 becomes 90.
    const std::int32_t hundredths = kdp::KDPToHundredths(angle);
    if (hundredths < range.min) {
        angle = static_cast<float>(range.min / 100.0);
        return true;
    }
    if (hundredths > range.max) {
        angle = static_cast<float>(range.max / 100.0);
        return true;
    }
    return false;
}

}  // namespace

// ---- ITANDUCamera ----

HRESULT CCOMTANDUCamera::CamMove(ECamMoveMode moveMode) {
    if (moveMode < CM_STOP || moveMode > CM_ZOOMOUT)
        return ReportError(Format(blocks::kValueBetweenIntegers, CM_STOP, CM_ZOOMOUT),
                           kRefusedCode);
    CTreeGuard guard(*this);
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::CAMMOVE, 0);
    // The 0 is a place for the channel, which SendPacket fills in; the move mode travels as the
    // packet's value.
    if (packet) packet->SetAddress(0, kGroup, static_cast<std::uint16_t>(moveMode));
    if (!SendPacket(packet, 2)) return ReportError(blocks::kCameraMoveFailed, kFailedCode);
    // Set only after the packet was taken, so a failed move leaves the previous one on record.
    lastMove_ = moveMode;
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamera::PingCam() {
    CTreeGuard guard(*this);
    // Position and zoom are separate requests. If the first cannot be sent, the second is not
    // tried.
    for (std::uint16_t command : {kdp::cmd::CAMPOSITION, kdp::cmd::CAMZOOM}) {
        PacketPtr packet = kdp::NewKDPRequest(command);
        if (!SendPacket(packet, 1)) return ReportError(blocks::kCameraPingFailed, kFailedCode);
    }
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamera::get_LastCamMove(ECamMoveMode* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<ECamMoveMode>(lastMove_);
    return platform::com::S_OK;
}

// The angle comes by reference so that it is read after the guard is taken; a copy in the call
// would be read before it.
HRESULT CCOMTANDUCamera::GetAngle(const float& angle, float* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = angle;
    return platform::com::S_OK;
}

// Shared by the three angle setters. The member pointer picks pan, tilt or zoom from the ranges,
// so the mode is looked up under the guard and not by the caller.
HRESULT CCOMTANDUCamera::PutAngle(EPropertyOrd ordinal, float& angle, float value,
                                  const rows::ValueRule blocks::CameraRanges::*range) {
    CTreeGuard guard(*this);
    const rows::ValueRule& rule = Ranges().*range;
    std::int64_t hundredths = 0;
    // The test uses the rounded hundredths, but the angle is stored as given: with a maximum of
    // 9000, 90.004 rounds to 9000 and is accepted.
    if (!rows::ScaleValue(value, 100, rows::Rounding::HalfAwayFromZero, hundredths) ||
        !rule.Accepts(hundredths))
        return ReportError(Format(blocks::kValueBetweenDoubles, rule.min / 100.0, rule.max / 100.0),
                           kRefusedCode);
    SetFloatProperty(ordinal, angle, value);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamera::get_PanPos(float* value) {
    return GetAngle(pan_, value);
}
HRESULT CCOMTANDUCamera::put_PanPos(float value) {
    return PutAngle(PRP_PANPOS, pan_, value, &blocks::CameraRanges::pan);
}
HRESULT CCOMTANDUCamera::get_TiltPos(float* value) {
    return GetAngle(tilt_, value);
}
HRESULT CCOMTANDUCamera::put_TiltPos(float value) {
    return PutAngle(PRP_TILTPOS, tilt_, value, &blocks::CameraRanges::tilt);
}
HRESULT CCOMTANDUCamera::get_ZoomPos(float* value) {
    return GetAngle(zoom_, value);
}
HRESULT CCOMTANDUCamera::put_ZoomPos(float value) {
    return PutAngle(PRP_ZOOMPOS, zoom_, value, &blocks::CameraRanges::zoom);
}

HRESULT CCOMTANDUCamera::get_MaxChannel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<std::int16_t>(maxChannel_);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamera::get_Channel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<std::int16_t>(camChannel_);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamera::put_Channel(std::int16_t value) {
    CTreeGuard guard(*this);
    // The upper limit is this camera's own channel count, so it is read under the guard.
    if (value < 1 || value > maxChannel_)
        return ReportError(Format(blocks::kValueBetweenIntegers, 1, maxChannel_), kRefusedCode);
    // The camera addressed from now on; nothing goes to the unit.
    camChannel_ = value;
    return platform::com::S_OK;
}

HRESULT CCOMTANDUCamera::ExecutePreset(std::int16_t index) {
    if (index < kPresetFirst || index > kPresetLast)
        return ReportError(Format(blocks::kIndexBetween, kPresetFirst, kPresetLast), kRefusedCode);
    CTreeGuard guard(*this);
    // The preset number is the command's value; SendPacket leaves the first word of this
    // unaddressed command alone.
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::CAMPRESET, static_cast<std::uint32_t>(index));
    if (!SendPacket(packet, 2)) return ReportError(blocks::kPresetFailed, kFailedCode);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUCamera::SetCamChannel(int channel) {
    CTreeGuard guard(*this);
    camChannel_ = channel;
}

// A mode without ranges is ignored, which is what lets Ranges use the lookup without a null test.
// The angles are then brought inside the new limits.
void CCOMTANDUCamera::SetCtrlMode(int mode) {
    if (blocks::CameraRangesFor(mode) == nullptr) return;
    CTreeGuard guard(*this);
    ctrlMode_ = mode;
    ClampAngles();
}

int CCOMTANDUCamera::CtrlMode() {
    CTreeGuard guard(*this);
    return ctrlMode_;
}

// Needs a ctrlMode_ that has ranges. SetCtrlMode and SetDefaults keep to that, and a new way to
// set the mode must do so too.
const blocks::CameraRanges& CCOMTANDUCamera::Ranges() {
    return *blocks::CameraRangesFor(ctrlMode_);
}

bool CCOMTANDUCamera::ClampAngles() {
    bool moved = Clamp(pan_, Ranges().pan);
    // Clamp stands before the || so that it runs even when an earlier angle has moved; the other
    // way round, tilt and zoom would be skipped.
    moved = Clamp(tilt_, Ranges().tilt) || moved;
    moved = Clamp(zoom_, Ranges().zoom) || moved;
    // One PRP_ALL event covers however many angles moved.
    if (moved) FireDataChanged(PRP_ALL, 0);
    return moved;
}

// ---- the base's operations ----

void CCOMTANDUCamera::Init() {
    // The base is initialised first; then the quality is set to current, over what the base left.
    TTANDUBaseObj::Init();
    KeepCurrent();
}

// A channel from a document must be one the camera can address.
bool CCOMTANDUCamera::IsDataValid() {
    CTreeGuard guard(*this);
    return camChannel_ >= 1 && camChannel_ <= maxChannel_;
}

void CCOMTANDUCamera::SetDefaults() {
    CTreeGuard guard(*this);
    camChannel_ = 1;
    lastMove_ = CM_STOP;
    pan_ = 0;
    tilt_ = 0;
    zoom_ = 6.6f;
    ctrlMode_ = CM_SONY;
}

void CCOMTANDUCamera::RequestFromUnit(int) {
    // The camera is never asked on connection; PingCam asks for its position.
}

// Sends the angle behind the ordinal. Pan and tilt share one packet, so a change of either sends
// both. Other ordinals, PRP_ALL included, send nothing.
void CCOMTANDUCamera::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    PacketPtr packet;
    if (ordinal == PRP_PANPOS || ordinal == PRP_TILTPOS) {
        packet = kdp::NewKDPCommand(kdp::cmd::CAMPOSITION, 0);
        if (!packet) return;
        packet->SetAddress(0, kGroup, static_cast<std::uint16_t>(ToHundredths(pan_)));
        // Pan fits the packet's 16-bit value, while tilt fills a word of its own, sign-extended:
        // -1 degree is -100, sent as 0xFFFFFF9C.
        packet->SetArg(1, static_cast<std::uint32_t>(std::int32_t{ToHundredths(tilt_)}));
    } else if (ordinal == PRP_ZOOMPOS) {
        packet = kdp::NewKDPCommand(kdp::cmd::CAMZOOM, 0);
        if (!packet) return;
        packet->SetAddress(0, kGroup, static_cast<std::uint16_t>(ToHundredths(zoom_)));
    } else {
        return;
    }
    // Not taken: the angle stays as set.
    SendPacket(packet, 2);
}

// Fills in the channel that the builders leave as 0. The packet's value is passed back to
// SetAddress, since it holds the move mode, pan or zoom.
bool CCOMTANDUCamera::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // An unaddressed command (CAMPRESET) keeps its first word.
    const std::uint32_t first = packet->GetArg(0);
    packet->SetAddress(static_cast<std::uint8_t>(camChannel_), kGroup, packet->GetValue());
    if (!packet->IsAddressed()) packet->SetArg(0, first);
    return CTANDUBaseObj::SendPacket(packet, priority);
}

// The caller's group and channel are ignored; pending packets are found under the group and
// channel that SendPacket uses.
std::int32_t CCOMTANDUCamera::PrioritizePending(int reserved1, int reserved2, int, int, int subKey,
                                                int mark) {
    CTreeGuard guard(*this);
    return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, kGroup, camChannel_, subKey,
                                            mark);
}

// The camera's data is always current: whatever is asked, it keeps 6 as its own,
// aggregate and reported quality, tells its parent so and raises nothing.
void CCOMTANDUCamera::KeepCurrent() {
    CTreeGuard guard(*this);
    // While the base sets the quality, a call back into this class ends here or in RecalcQuality,
    // so the two cannot recurse.
    if (keepingCurrent_) return;
    keepingCurrent_ = true;
    TTANDUBaseObj::SetQuality(QUALITY_CURRENT, 0);
    keepingCurrent_ = false;
    // The parent is told after the flag is cleared, so a call it makes back to the camera runs in
    // full.
    if (CTANDUBaseObj* parent = GetParent()) parent->OnChildQualityChanged(QUALITY_CURRENT);
}

void CCOMTANDUCamera::SetQuality(EQuality, int) {
    KeepCurrent();
}

void CCOMTANDUCamera::OnChildQualityChanged(EQuality) {
    KeepCurrent();
}

// Sets the quality as KeepCurrent does but does not tell the parent, and answers current in either
// case.
CCOMTANDUCamera::EQuality CCOMTANDUCamera::RecalcQuality() {
    if (!keepingCurrent_) {
        CTreeGuard guard(*this);
        keepingCurrent_ = true;
        TTANDUBaseObj::SetQuality(QUALITY_CURRENT, 0);
        keepingCurrent_ = false;
    }
    return QUALITY_CURRENT;
}

// Records the quality as reported and raises no event.
void CCOMTANDUCamera::FireQualityChanged(EQuality quality) {
    SetReportedQuality(quality);
}

// Stores the camera channel and nothing else: angles, last move and control mode are not kept.
std::int32_t CCOMTANDUCamera::Serialize(int operation, int mode, std::uint8_t* buffer,
                                        std::int32_t length) {
    CTreeGuard guard(*this);
    std::uint8_t* cursor = buffer;
    // Sizing does not depend on the caller's length, so the room left is set to the largest 32-bit
    // value.
    std::int32_t remaining = operation == kSizeOf ? 0x7FFFFFFF : length;
    std::int32_t channel = camChannel_;
    const std::int32_t size = StreamInt(operation, mode, cursor, remaining, channel);
    // The channel is read into a local first, so a failed read leaves the current one in place.
    if (operation == kRead && size > 0) camChannel_ = channel;
    return size;
}

bool CCOMTANDUCamera::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // Addressed packets must match this channel and group; unaddressed ones pass on to the switch.
    if (packet->IsAddressed() &&
        (!kdp::CKDPBinPacket::ChannelsMatch(packet->GetChannel(),
                                            static_cast<std::uint8_t>(camChannel_)) ||
         !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), kGroup)))
        return false;
    // A packet to channel or group 255 is applied like the others but reported as not handled.
    const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
    bool changed = false;
    EPropertyOrd ordinal = PRP_ALL;
    switch (packet->GetCommand()) {
        case kdp::cmd::CAMMOVE: {
            // The update works on a byte, so the last move passes through a local and is written
            // back.
            std::uint8_t last = static_cast<std::uint8_t>(lastMove_);
            int updated = 0;
            int received = 0;
            UpdateByteFromArg(PRP_CAMMOVEMODE, ordinal, *packet, -1, updated, received, last);
            lastMove_ = last;
            changed = updated != 0;
            break;
        }
        case kdp::cmd::CAMPOSITION: {
            const float pan = FromHundredths(packet->GetValue());
            const float tilt = FromHundredths(packet->GetArg(1));
            changed = pan != pan_ || tilt != tilt_;
            pan_ = pan;
            tilt_ = tilt;
            // Limits what the unit reported to the control mode's ranges. If an angle moves, this
            // raises PRP_ALL ahead of the event below.
            if (changed) ClampAngles();
            SetQuality(GetBaseQuality(), 1);
            // One event under the pan ordinal stands for a change of pan, tilt or both.
            ordinal = PRP_PANPOS;
            break;
        }
        case kdp::cmd::CAMZOOM: {
            const float zoom = FromHundredths(packet->GetValue());
            // An unchanged zoom ends here, with no event and no dirty mark.
            if (zoom == zoom_) return handled;
            zoom_ = zoom;
            ClampAngles();
            changed = true;
            ordinal = PRP_ZOOMPOS;
            break;
        }
        default:
            // Commands the camera does not know go to its children, and their answer is returned.
            return HandlePacketChildren(packet);
    }
    if (changed) {
        // Reached with the new values already stored, so a listener that reads back gets them.
        FireDataChanged(ordinal, 0);
        SetDirty(true);
    }
    return handled;
}
