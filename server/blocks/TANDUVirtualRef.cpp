/*
 * Keeps a reference's label and tracked output in the settings record and its two echo reference
 * switches in plain members beside it. Record members travel through the property table; the
 * switches have their own path: a put changes the member and sends a packet built from it, and a
 * unit's report comes back through the own-command table. Serialize streams the record's two
 * fields and leaves the switches out.
 */
#include "server/blocks/TANDUVirtualRef.h"

#include <cstring>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::PropertySpec;
using rows::ValueRule;

namespace {

constexpr std::size_t kLabelChars = 32;

}  // namespace

const rows::PropertyTable& CCOMTANDUVirtualRef::Properties() {
    using D = ITANDUVirtualRef::Dispid;
    // The switches have no row here because the record has no field for them. REFSET serves both
    // ways for the tracked output: a put sends it and a report is matched by it.
    static const rows::PropertyTable table(
        VirtualRefSettingsDescriptor(),
        {
            rows::TextRow(D::Name, "Name", PRP_NAME, kdp::cmd::LABEL),
            {.dispid = D::TrackingOutput,
             .name = "TrackingOutput",
             .field = "TrackingOutput",
             .putRule = ValueRule::Range(0, 8),
             .message = blocks::kValueBetweenIntegers,
             .form = MessageForm::Integers,
             .ordinal = PRP_TRACKOUT,
             .command = kdp::cmd::REFSET,
             .report = kdp::cmd::REFSET},
        });
    return table;
}

CCOMTANDUVirtualRef::CCOMTANDUVirtualRef() : RowMembers({MT_INPUT, MT_POSTGAIN}) {}

std::span<const blocks::OwnCommand<CCOMTANDUVirtualRef>> CCOMTANDUVirtualRef::OwnCommands() {
    // HandlePacket searches these before the rows' reports, so both commands reach the members
    // outside the record.
    static constexpr blocks::OwnCommand<CCOMTANDUVirtualRef> kCommands[] = {
        {kdp::cmd::AECREF, &CCOMTANDUVirtualRef::TakeAecRef},
        {kdp::cmd::AECREF2, &CCOMTANDUVirtualRef::TakeAecRef2},
    };
    return kCommands;
}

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
    if (value < TGL_OFF || value > TGL_TOGGLE) return ReportError(rows::kOffToToggle, kRefusedCode);
    CTreeGuard guard(*this);
    // A toggle is resolved against the held switch before sending: with 1 held it becomes 0. The
    // packet thus carries a plain state, and an echo of it changes nothing.
    const std::int32_t wanted = static_cast<std::int32_t>(rows::ResolveToggle(value, member));
    if (wanted == member) return platform::com::S_OK;
    // Must precede SendProperty, which builds the packet from the member. The put returns S_OK
    // whether or not the packet went out.
    member = wanted;
    SetDirty(true);
    SendProperty(ordinal);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUVirtualRef::SetChannel(int channel) {
    CTreeGuard guard(*this);
    // Set before SetDefaults, which passes the channel on to the record's initial values.
    channel_ = channel;
    SetDefaults();
}

// ---- the base's operations ----

void CCOMTANDUVirtualRef::SetDefaults() {
    CTreeGuard guard(*this);
    // Only the record is reset; the two echo reference switches keep their state.
    InitVirtualRefSettings(Held(), channel_);
}

CCOMTANDUVirtualRef::PacketPtr CCOMTANDUVirtualRef::NewPropertyPacket(EPropertyOrd ordinal,
                                                                      bool& known) {
    // Other ordinals go to the rows, which clear `known` when none matches; for the two switches
    // it stays true as the caller set it.
    if (ordinal != PRP_AECREF && ordinal != PRP_AECREF2)
        return TChannelBlock::NewPropertyPacket(ordinal, known);
    // The command's one word carries the switch.
    PacketPtr packet =
        kdp::NewKDPCommand(ordinal == PRP_AECREF ? kdp::cmd::AECREF : kdp::cmd::AECREF2, 0);
    if (packet)
        packet->SetArg(0, static_cast<std::uint8_t>(ordinal == PRP_AECREF ? aecRef_ : aecRef2_));
    return packet;
}

std::int32_t CCOMTANDUVirtualRef::Serialize(int operation, int mode, std::uint8_t* buffer,
                                            std::int32_t length) {
    CTreeGuard guard(*this);
    const rows::FieldSpec& labelField = *VirtualRefSettingsDescriptor().Find("Name");
    const rows::FieldSpec& trackingField = *VirtualRefSettingsDescriptor().Find("TrackingOutput");
    std::uint8_t* cursor = buffer;
    // A size query has no buffer limit to respect, so the length passed in is ignored.
    std::int32_t remaining = operation == kSizeOf ? 0x7FFFFFFF : length;
    // The whole label (32 characters and the terminator's room), then the output.
    char label[kLabelChars + 1] = {};
    // At most 32 characters are copied into the zeroed 33-byte array, so a terminator always
    // remains.
    const std::string held = Text("Name");
    std::memcpy(label, held.data(), std::min(held.size(), kLabelChars));
    std::uint8_t tracking = static_cast<std::uint8_t>(Field("TrackingOutput"));
    const std::int32_t textSize =
        StreamText(operation, mode, cursor, remaining, label, sizeof label);
    if (textSize < 0) return textSize;
    const std::int32_t byteSize = StreamByte(operation, mode, cursor, remaining, tracking);
    if (byteSize < 0) return byteSize;
    // Both values are streamed through locals first. A negative result from either has already
    // returned, so a failed read leaves the record untouched, and a size of 0 keeps that field's
    // held value.
    if (operation == kRead) {
        if (textSize > 0) rows::RecordCodec::WriteText(labelField, Held(), label);
        if (byteSize > 0) rows::RecordCodec::Write(trackingField, Held(), tracking);
    }
    return textSize + byteSize;
}

bool CCOMTANDUVirtualRef::TakeReference(std::int32_t& member, EPropertyOrd ordinal,
                                        std::uint32_t word) {
    // Only the low byte counts: a word of 0x0101 is read as 1.
    const std::int32_t value = static_cast<std::int32_t>(rows::ResolveToggle(word & 0xFF, member));
    // An equal report, such as the echo of a put made here, is handled but raises no second event.
    if (value == member) return true;
    member = value;
    FireDataChanged(ordinal, 0);
    SetDirty(true);
    return true;
}

bool CCOMTANDUVirtualRef::TakeAecRef(kdp::CKDPBinPacket& packet) {
    return TakeReference(aecRef_, PRP_AECREF, packet.GetArg(0));
}

bool CCOMTANDUVirtualRef::TakeAecRef2(kdp::CKDPBinPacket& packet) {
    return TakeReference(aecRef2_, PRP_AECREF2, packet.GetArg(0));
}
