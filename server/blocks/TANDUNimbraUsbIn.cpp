/*
 * Adds a conferencing client's controls to a USB input block: call toggles, choices, key presses
 * and short texts go out as commands, and reports come back. Toggles and choices live in the
 * settings record and work through the property table, while the typed text, PIN, meeting text and
 * call duration are separate strings. Sending starts from an ordinal given to SendProperty, and
 * NewOwnPacket turns such an ordinal into a packet. Incoming reports go to the Take methods, which
 * update the held value and raise a change if it differs.
 */
#include "server/blocks/TANDUNimbraUsbIn.h"

#include <algorithm>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/text/TextConvert.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::PropertySpec;

namespace {

// The conferencing client's commands (the protocol's second table).
enum Command : std::uint16_t {
    // Number 159 is only received here, the arrow, escape, enter, invite and contact commands are
    // only sent, and the rest go both ways.
    kZCallDur = 159,
    kOHold = 201,
    kOData = 202,
    kOVidStart = 203,
    kOCall = 204,
    kOAnswer = 205,
    kOTerminate = 206,
    kOInvite = 207,
    kOContact = 208,
    kOVidSize = 209,
    kOUpArr = 210,
    kODnArr = 211,
    kORtArr = 212,
    kOLfArr = 213,
    kOEsc = 214,
    kOEnter = 215,
    kOAlpha = 216,
    kOPin = 217,
    kOMeeting = 218,
};

// A call type or video size: the record's range is the member's, so nothing the unit's
// record check would refuse is kept or sent.
PropertySpec Choice(platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                    std::uint16_t command) {
    // One number serves as both command and report, so TakeCheckedReport can find the row again
    // from the packet's own command.
    return {.dispid = dispid,
            .name = field,
            .field = field,
            .message = blocks::kValueBetweenIntegers,
            .form = MessageForm::Integers,
            .ordinal = ordinal,
            .command = command,
            .report = command};
}

std::vector<PropertySpec> Rows() {
    using D = ITANDUNimbraUsbIn::Dispid;
    std::vector<PropertySpec> rows = blocks::UsbInBlockRows<ITANDUNimbraUsbIn>();
    rows.push_back(rows::ToggleRow(D::OCSHold, "OCSHold", PRP_OHOLD, kOHold));
    rows.push_back(rows::ToggleRow(D::OCSDataSharing, "OCSDataSharing", PRP_ODATA, kOData));
    rows.push_back(rows::ToggleRow(D::OCSVideoStart, "OCSVideoStart", PRP_OVIDSTART, kOVidStart));
    rows.push_back(rows::ToggleRow(D::OCSSessionStart, "OCSSessionStart", PRP_OCALL, kOCall));
    rows.push_back(Choice(D::OCSAnswer, "OCSAnswer", PRP_OANSWER, kOAnswer));
    rows.push_back(Choice(D::OCSTerminate, "OCSTerminate", PRP_OTERMINATE, kOTerminate));
    rows.push_back(Choice(D::OCSVideoSize, "OCSVideoSize", PRP_OVIDSIZE, kOVidSize));
    return rows;
}

// The commands that carry nothing but themselves.
std::uint16_t KeyCommand(EPropertyOrd ordinal) {
    // Zero stands for an ordinal that is not a key; NewOwnPacket tests for it, and no command in
    // the list above has that number.
    switch (ordinal) {
        case PRP_OINVITE:
            return kOInvite;
        case PRP_OCONTACT:
            return kOContact;
        case PRP_OUPARR:
            return kOUpArr;
        case PRP_ODNARR:
            return kODnArr;
        case PRP_ORTARR:
            return kORtArr;
        case PRP_OLFARR:
            return kOLfArr;
        case PRP_OESC:
            return kOEsc;
        case PRP_OENTER:
            return kOEnter;
        default:
            return 0;
    }
}

}  // namespace

const rows::PropertyTable& CCOMTANDUNimbraUsbIn::Properties() {
    static const rows::PropertyTable table(NimbraUsbInSettingsDescriptor(), Rows());
    return table;
}

HRESULT CCOMTANDUNimbraUsbIn::Key(EPropertyOrd ordinal) {
    // Nothing is stored for a key press; the ordinal alone picks the command in KeyCommand. S_OK
    // is returned whatever becomes of the send.
    SendProperty(ordinal);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUNimbraUsbIn::SendText(std::string& member, EPropertyOrd ordinal,
                                       const UString& value) {
    // The unit takes the first characters only; the rest is dropped, not refused.
    const UString kept = value.substr(0, kTextChars);
    // The check sees the shortened text, so a character the unit cannot take is no reason to
    // refuse when it lies beyond kTextChars.
    if (!isUnitText(kept)) return ReportError(rows::kInvalidCharacters, kRefusedCode);
    char text[kTextChars + 1] = {};
    comTextToChars(kept, text, kTextChars);
    CTreeGuard guard(*this);
    // The member must be set before the send, because NewOwnPacket reads the text from it and is
    // given just the ordinal.
    member = text;
    SendProperty(ordinal);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUNimbraUsbIn::OCSSendString(const UString& newVal) {
    return SendText(typed_, PRP_OALPHA, newVal);
}

HRESULT CCOMTANDUNimbraUsbIn::OCSSendPin(const UString& newVal) {
    return SendText(pin_, PRP_OPIN, newVal);
}

HRESULT CCOMTANDUNimbraUsbIn::OCSAllowMeeting(const UString& newVal) {
    return SendText(meeting_, PRP_OMEETING, newVal);
}

HRESULT CCOMTANDUNimbraUsbIn::get_OCSCallDur(UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = charsToComText(callDuration_.c_str());
    return platform::com::S_OK;
}

std::string CCOMTANDUNimbraUsbIn::TypedText() {
    CTreeGuard guard(*this);
    return typed_;
}

std::string CCOMTANDUNimbraUsbIn::Pin() {
    CTreeGuard guard(*this);
    return pin_;
}

std::string CCOMTANDUNimbraUsbIn::MeetingText() {
    CTreeGuard guard(*this);
    return meeting_;
}

CCOMTANDUNimbraUsbIn::PacketPtr CCOMTANDUNimbraUsbIn::NewOwnPacket(EPropertyOrd ordinal) {
    // Picks out the rows this class added by their dispid, which relies on its own members being
    // numbered from OCSHold upward. The ordinal of a shared row falls through and, being neither
    // text nor key, ends in a null packet.
    if (const PropertySpec* row = Properties().ByOrdinal(ordinal);
        row != nullptr && row->dispid >= ITANDUNimbraUsbIn::Dispid::OCSHold)
        return NewRowPacket(*row);
    const std::string* text = ordinal == PRP_OALPHA     ? &typed_
                              : ordinal == PRP_OPIN     ? &pin_
                              : ordinal == PRP_OMEETING ? &meeting_
                                                        : nullptr;
    if (text != nullptr) {
        const std::uint16_t command = ordinal == PRP_OALPHA ? kOAlpha
                                      : ordinal == PRP_OPIN ? kOPin
                                                            : kOMeeting;
        PacketPtr packet = kdp::NewKDPCommand(command, 0);
        if (packet) packet->SetArgText(1, *text, kTextChars);
        return packet;
    }
    const std::uint16_t key = KeyCommand(ordinal);
    return key != 0 ? kdp::NewKDPCommand(key, 0) : nullptr;
}

std::span<const blocks::OwnCommand<CCOMTANDUNimbraUsbIn>> CCOMTANDUNimbraUsbIn::OwnCommands() {
    // The seven commands with a table row share one handler, because the row tells them apart. The
    // key commands are absent, as they have no value to report into.
    static constexpr blocks::OwnCommand<CCOMTANDUNimbraUsbIn> kCommands[] = {
        {kZCallDur, &CCOMTANDUNimbraUsbIn::TakeCallDuration},
        {kOAlpha, &CCOMTANDUNimbraUsbIn::TakeTypedText},
        {kOPin, &CCOMTANDUNimbraUsbIn::TakePin},
        {kOMeeting, &CCOMTANDUNimbraUsbIn::TakeMeetingText},
        {kOHold, &CCOMTANDUNimbraUsbIn::TakeCheckedReport},
        {kOData, &CCOMTANDUNimbraUsbIn::TakeCheckedReport},
        {kOVidStart, &CCOMTANDUNimbraUsbIn::TakeCheckedReport},
        {kOCall, &CCOMTANDUNimbraUsbIn::TakeCheckedReport},
        {kOAnswer, &CCOMTANDUNimbraUsbIn::TakeCheckedReport},
        {kOTerminate, &CCOMTANDUNimbraUsbIn::TakeCheckedReport},
        {kOVidSize, &CCOMTANDUNimbraUsbIn::TakeCheckedReport}};
    return kCommands;
}

bool CCOMTANDUNimbraUsbIn::TakeText(kdp::CKDPBinPacket& packet, std::string& member,
                                    std::size_t chars, EPropertyOrd ordinal) {
    std::string value = packet.GetArgText(1, chars);
    // Cuts the text at the first NUL, or leaves it whole when there is none, as find then gives
    // npos and min picks the size. Eight characters holding 12:30 and three NULs become five, so
    // padding does not count as a change.
    value.resize(std::min(value.find('\0'), value.size()));
    const bool changed = value != member;
    member = value;
    // The member is already updated, so whoever reads it on this event gets the new text; a repeat
    // of the same text raises nothing.
    if (changed) ReportedChange(ordinal);
    return true;
}

bool CCOMTANDUNimbraUsbIn::TakeCallDuration(kdp::CKDPBinPacket& packet) {
    return TakeText(packet, callDuration_, kCallDurationChars, PRP_ZCALLDUR);
}

bool CCOMTANDUNimbraUsbIn::TakeTypedText(kdp::CKDPBinPacket& packet) {
    return TakeText(packet, typed_, kTextChars, PRP_OALPHA);
}

bool CCOMTANDUNimbraUsbIn::TakePin(kdp::CKDPBinPacket& packet) {
    return TakeText(packet, pin_, kTextChars, PRP_OPIN);
}

bool CCOMTANDUNimbraUsbIn::TakeMeetingText(kdp::CKDPBinPacket& packet) {
    return TakeText(packet, meeting_, kTextChars, PRP_OMEETING);
}

bool CCOMTANDUNimbraUsbIn::TakeCheckedReport(kdp::CKDPBinPacket& packet) {
    // Each command routed here needs a row in Rows() with the same report number, since the lookup
    // is dereferenced directly.
    const PropertySpec& row = *Properties().ByReport(packet.GetCommand());
    // A value the record would refuse is not taken: the record stays one the unit accepts.
    if (ApplyReport(row, packet)) ReportedChange(row.ordinal);
    // The answer is true even when the value was refused or brought no change.
    return true;
}
