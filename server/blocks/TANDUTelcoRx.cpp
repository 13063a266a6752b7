/*
 * Holds a telephone line's settings and follows its call: hook state, dialled digits, ringing and
 * duration. Settings run through the property table, while call commands are built in
 * NewPropertyPacket and the unit's reports of them arrive through OwnCommands. The hook state in
 * the record, newCall_ and callStart_ work together: a line going off hook marks a new call and
 * starts its clock, and the next valid dial echo begins a new last number. When a whole record is
 * replaced, PrepareRecord has to run before RecordReplaced, which compares against the hook state
 * saved there.
 */
#include "server/blocks/TANDUTelcoRx.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/clock/Clock.h"
#include "server/blocks/TelcoTexts.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/records/ValueRules.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::NumberRow;
using rows::PropertySpec;
using rows::TextRow;
using rows::ToggleRow;
using rows::ValueRule;

namespace {

// "HH:MM:SS" as the unit reports a call's duration; false for anything else.
bool ParseDuration(const std::string& text, std::uint32_t& seconds) {
    // The size check comes first because the indexes below reach up to 7. An empty or shorter text
    // is refused here, and seconds stays untouched on each refusal.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    const auto two = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    const int hours = two(0);
    const int minutes = two(3);
    const int secs = two(6);
    if (minutes > 59 || secs > 59) return false;
    // "01:02:03" gives 3600 + 120 + 3 = 3723. Hours may run to 99, so the highest result is
    // 359999, which still fits 32 bits when TakeCallDuration turns it into milliseconds.
    seconds = static_cast<std::uint32_t>(hours * 3600 + minutes * 60 + secs);
    return true;
}

}  // namespace

const rows::PropertyTable& CCOMTANDUTelcoRx::Properties() {
    using D = ITANDUTelcoRx::Dispid;
    using blocks::kValueBetweenDoubles;
    using blocks::kValueBetweenIntegers;
    constexpr auto kHundreds = MessageForm::Hundreds;
    constexpr auto kIntegers = MessageForm::Integers;
    // The rows are built in a lambda so that some can be adjusted before the table takes them;
    // this happens once, on the first call. The ranges are the widest a put may use, and
    // put_DTMFLevel narrows its own by unit type.
    static const rows::PropertyTable table(TelcoRxSettingsDescriptor(), [] {
        std::vector<PropertySpec> rows{
            TextRow(D::Name, "Name", PRP_NAME, kdp::cmd::LABEL),
            ToggleRow(D::AutoAnswer, "AutoAnswer", PRP_AUTOANSWER, kdp::cmd::AA),
            NumberRow(D::AutoDisconnect, "AutoDisconnect", PRP_AUTODISCONNECT, kdp::cmd::AD,
                      ValueRule::Range(0, 3), kValueBetweenIntegers, kIntegers),
            NumberRow(D::HookLength, "HookLength", PRP_HOOKLENGTH, kdp::cmd::HOOKD,
                      ValueRule::Range(50, 2000), kValueBetweenIntegers, kIntegers),
            ToggleRow(D::TelcoEnable, "TelcoEnable", PRP_TELCOENABLE, kdp::cmd::TE),
            {.dispid = D::LastNumber, .name = "LastNumber", .field = "LastNumber"},
            NumberRow(D::RXBoostLevel, "RXBoostLevel", PRP_RXBOOSTLEVEL, kdp::cmd::RXBOOST,
                      ValueRule::OneOf({0, 3, 6, 9, 12}), blocks::telco::kBoostLevelValues,
                      MessageForm::Fixed),
            ToggleRow(D::RXBoostEnable, "RXBoostEnable", PRP_RXBOOSTENABLE, kdp::cmd::RXBSTEN),
            ToggleRow(D::RXReduction, "RXReduction", PRP_RXREDUCTION, kdp::cmd::RXRD),
            NumberRow(D::AutoAnswerRings, "AutoAnswerRings", PRP_AUTOANSWERRINGS, kdp::cmd::AARINGS,
                      ValueRule::Range(2, 4), kValueBetweenIntegers, kIntegers),
            NumberRow(D::RingerSel, "RingerSel", PRP_RINGERSEL, kdp::cmd::RINGERSEL,
                      ValueRule::Range(1, 3), kValueBetweenIntegers, kIntegers),
            NumberRow(D::RingerLvl, "RingerLvl", PRP_RINGERLEVEL, kdp::cmd::RINGERLVL,
                      ValueRule::Range(-1200, 400), kValueBetweenDoubles, kHundreds, 100),
            TextRow(D::LocalNumber, "LocalNumber", PRP_LOCALNUMBER, kdp::cmd::LOCALNUM),
            ToggleRow(D::Sonvexa, "Sonvexa", PRP_SONVEXA, kdp::cmd::SONVEXA),
            NumberRow(D::Gain, "Gain", PRP_GAIN, kdp::cmd::GAIN, ValueRule::Range(-6500, 2000),
                      kValueBetweenDoubles, kHundreds, 100),
            ToggleRow(D::AudibleConnect, "AudibleConnect", PRP_ACONN, kdp::cmd::ACONN),
            ToggleRow(D::LevelControl, "LevelControl", PRP_LEVELCONTROL, kdp::cmd::TELCOLVLCTRL),
            ToggleRow(D::Mute, "Mute", PRP_MUTE, kdp::cmd::MUTE),
            ToggleRow(D::TEC, "TEC", PRP_TEC, kdp::cmd::TLEC),
            ToggleRow(D::RingerEn, "RingerEn", PRP_RINGEREN, kdp::cmd::RINGEREN),
            ToggleRow(D::TNLP, "TNLP", PRP_TNLP, kdp::cmd::TNLP),
            NumberRow(D::DTMFLevel, "DTMFLevel", PRP_DTMFLEVEL, kdp::cmd::DTMFLVL,
                      ValueRule::Range(-6500, 0), kValueBetweenDoubles, kHundreds, 100),
        };
        // Reports of these raise their change directly.
        for (PropertySpec& row : rows)
            if (row.ordinal == PRP_GAIN || row.ordinal == PRP_TELCOENABLE ||
                row.ordinal == PRP_DTMFLEVEL)
                row.directEvent = true;
        return rows;
    }());
    return table;
}

CCOMTANDUTelcoRx::CCOMTANDUTelcoRx() : TChannelMembers({MT_POSTGAIN}) {}

std::span<const blocks::OwnCommand<CCOMTANDUTelcoRx>> CCOMTANDUTelcoRx::OwnCommands() {
    using Rx = CCOMTANDUTelcoRx;
    // A handler that returns true ends the packet's handling, one that returns false lets it go
    // on. HOOK and REDIAL share a handler, which tells them apart by the packet's command.
    static constexpr blocks::OwnCommand<Rx> kCommands[] = {
        {kdp::cmd::TE, &Rx::TakeTelcoEnable},
        {kdp::cmd::DIAL, &Rx::TakeDialEcho},
        {kdp::cmd::HOOK, &Rx::TakeCallAction},
        {kdp::cmd::REDIAL, &Rx::TakeCallAction},
        {kdp::cmd::RING, &Rx::TakeRing},
        {kdp::cmd::SPEEDDIAL, &Rx::TakeSpeedDial},
        {kdp::cmd::CALLDUR, &Rx::TakeCallDuration},
    };
    return kCommands;
}

std::uint32_t CCOMTANDUTelcoRx::Now() {
    // 0 stands for "no call start".
    const std::uint32_t tick = platform::Clock::current().tickCount();
    // A real tick of 0 is moved to 1, an error of one millisecond, so that a running call is not
    // mistaken for none.
    return tick == 0 ? 1 : tick;
}

// ---- members of their own ----

HRESULT CCOMTANDUTelcoRx::put_TelcoEnable(EOnOffToggle value) {
    CTreeGuard guard(*this);
    const bool wasOn = Field("TelcoEnable") != 0;
    const HRESULT result = PutRow(ITANDUTelcoRx::Dispid::TelcoEnable, value);
    // Only a change from on hook to off hook starts a new call. Putting "on" twice must not set
    // newCall_ again, or the next dial echo would throw away the digits gathered so far.
    if (result == platform::com::S_OK && !wasOn && Field("TelcoEnable") != 0) newCall_ = true;
    return result;
}

HRESULT CCOMTANDUTelcoRx::put_LocalNumber(const UString& value) {
    const rows::FieldSpec& field = *Record().Find("LocalNumber");
    // One byte of the field is kept for the terminating zero. The local buffer relies on the field
    // being no larger than 32 bytes, so enlarging the field means enlarging the buffer too.
    const std::size_t chars = field.textSize - 1;
    char text[32] = {};
    if (value.size() > chars || !comTextToChars(value, text, chars))
        return ReportError(rows::kTooManyCharacters, kRefusedCode);
    if (!IsValidDialString(text))
        return ReportError(blocks::telco::kInvalidPhoneNumber, kRefusedCode);
    CTreeGuard guard(*this);
    // An equal number succeeds without a send or a dirty mark.
    if (Text("LocalNumber") == text) return platform::com::S_OK;
    rows::RecordCodec::WriteText(field, Held(), text);
    SetDirty(true);
    SendProperty(PRP_LOCALNUMBER);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::put_DTMFLevel(float value) {
    CTreeGuard guard(*this);
    // The Q45 reaches -65 dB; the others stop at -12 dB, inside their record's -14 dB.
    const ValueRule model =
        unitType_ == blocks::kUnitQ45 ? ValueRule::Range(-6500, 0) : ValueRule::Range(-1200, 0);
    // The narrower rule goes along with the put: -20 dB, stored as -2000, passes on a Q45 and is
    // refused on the other units.
    return PutRow(ITANDUTelcoRx::Dispid::DTMFLevel, value, model);
}

HRESULT CCOMTANDUTelcoRx::put_SpeedDial(std::int16_t index) {
    if (index < 1 || index > 20) {
        char text[64] = {};
        std::snprintf(text, sizeof text, blocks::telco::kIndexBetween, 1, 20);
        return ReportError(text, kRefusedCode);
    }
    CTreeGuard guard(*this);
    // There is no test for an equal index, because a put is an order to dial: the same number can
    // be dialled twice in a row.
    speedDial_ = index;
    SendProperty(PRP_SPEEDDIAL);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::put_Dial(const UString& value) {
    char text[kDialChars + 1] = {};
    if (value.size() > kDialChars || !comTextToChars(value, text, kDialChars))
        return ReportError(blocks::telco::kDialLength, kRefusedCode);
    if (!IsValidDialString(text)) return ReportError(blocks::telco::kDtmfValues, kRefusedCode);
    CTreeGuard guard(*this);
    // Stored before the send because NewPropertyPacket reads dialBuffer_. The guard is held over
    // both steps, so another put cannot swap the digits in between.
    dialBuffer_ = text;
    SendProperty(PRP_DIAL);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::HookFlash() {
    // No state changes here and no event is raised; both wait for the unit's HOOK report, which
    // TakeCallAction handles.
    SendProperty(PRP_HOOKFLASH);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::ReDial() {
    SendProperty(PRP_REDIAL);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::RingerTest() {
    SendProperty(PRP_RINGERTEST);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::get_CallDuration(std::int32_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = 0;
    // The subtraction is unsigned, so it holds when the tick counter wraps: a start 1000 ms before
    // the wrap and a tick of 2000 after it give 3000 ms, or 3 seconds. Parts of a second are cut
    // off, and a line on hook reads 0 even if callStart_ is still set.
    if (Field("TelcoEnable") != 0 && callStart_ != 0)
        *value = static_cast<std::int32_t>((Now() - callStart_) / 1000);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::get_RingCycle(ERingCycle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<ERingCycle>(ringCycle_);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUTelcoRx::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    // Puts the whole record back to its defaults, so the channel has to be set before settings are
    // loaded or received.
    InitTelcoRxSettings(Held());
}

std::string CCOMTANDUTelcoRx::DialBuffer() {
    CTreeGuard guard(*this);
    return dialBuffer_;
}

int CCOMTANDUTelcoRx::SpeedDialIndex() {
    CTreeGuard guard(*this);
    return speedDial_;
}

// ---- the base's operations ----

bool CCOMTANDUTelcoRx::IsDataValid() {
    CTreeGuard guard(*this);
    // The check takes the device type as well, so the same record may hold on one model and fail
    // on another.
    return IsValidTelcoRxSettings(Held(), DeviceType());
}

void CCOMTANDUTelcoRx::SetDefaults() {
    CTreeGuard guard(*this);
    InitTelcoRxSettings(Held());
    // The call's state lives outside the record and has to be reset separately; 1 is the lowest
    // index put_SpeedDial accepts.
    speedDial_ = 1;
    dialBuffer_.clear();
    ringCycle_ = RC_STOP;
    newCall_ = false;
    callStart_ = 0;
}

void CCOMTANDUTelcoRx::RaiseOnUnit(EPropertyOrd ordinal) {
    // A block whose parent is not a unit raises nothing further.
    if (blocks::ParentUnit(*this) == nullptr) return;
    GetParent()->FireDataChanged(ordinal, 1);
}

std::int32_t CCOMTANDUTelcoRx::Serialize(int operation, int mode, std::uint8_t* buffer,
                                         std::int32_t length) {
    CTreeGuard guard(*this);
    // The line's state is written as on hook and never read back.
    const std::uint8_t offHook = Held()[kTelcoRxOffHookOffset];
    if (operation == kWrite) Held()[kTelcoRxOffHookOffset] = 0;
    const std::int32_t result = TTANDUBlock::Serialize(operation, mode, buffer, length);
    // Put back after a write and after a read alike, whatever the result, so a loaded document
    // cannot make the line look picked up or hung up. The guard spans the whole call and hides the
    // temporary 0 from other threads that take it.
    Held()[kTelcoRxOffHookOffset] = offHook;
    return result;
}

void CCOMTANDUTelcoRx::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    CTreeGuard guard(*this);
    // Label and hook state are taken before the paste can overwrite them: the label to tell the
    // unit of a change, the hook state because pasting settings must not change the line.
    const std::string label = Label();
    const std::uint8_t offHook = Held()[kTelcoRxOffHookOffset];
    Block::PasteFromClipboard(rootDepth, recurse, parentType);
    if (Held()[kTelcoRxOffHookOffset] != offHook) {
        Held()[kTelcoRxOffHookOffset] = offHook;
        // Raised after the old hook state is back, so whoever reads the property on this event
        // sees the line's real state.
        FireDataChanged(PRP_TELCOENABLE, 1);
        RaiseOnUnit(PRP_TELCOENABLE);
    }
    TellUnitOfLabel(label);
}

// The record and, with it, the call's duration.
bool CCOMTANDUTelcoRx::SendRecordRequest() {
    if (!TChannelBlock::SendRecordRequest()) return false;
    // The record tells whether the line is off hook but not since when. RecordReplaced starts the
    // clock at the present moment, and the answer to this request then moves it back to the real
    // start. Failing to make or send either request makes the whole call fail.
    PacketPtr duration = kdp::NewKDPRequest(kdp::cmd::CALLDUR);
    if (!duration) return false;
    duration->SetSource(PacketSource());
    return SendPacket(duration, 1);
}

CCOMTANDUTelcoRx::PacketPtr CCOMTANDUTelcoRx::NewPropertyPacket(EPropertyOrd ordinal, bool& known) {
    PacketPtr packet;
    switch (ordinal) {
        case PRP_SPEEDDIAL:
            packet = kdp::NewKDPCommand(kdp::cmd::SPEEDDIAL, 0);
            if (packet) SetValueWord(*packet, speedDial_);
            return packet;
        case PRP_DIAL:
            packet = kdp::NewKDPCommand(kdp::cmd::DIAL, 0);
            // The buffer goes out as text starting at argument 1, the same place where
            // TakeDialEcho reads it back.
            if (packet) packet->SetArgText(1, dialBuffer_, kDialChars);
            return packet;
        case PRP_HOOKFLASH:
            return kdp::NewKDPCommand(kdp::cmd::HOOK, 0);
        case PRP_REDIAL:
            return kdp::NewKDPCommand(kdp::cmd::REDIAL, 0);
        case PRP_RINGERTEST:
            return kdp::NewKDPCommand(kdp::cmd::RINGERTEST, 0);
        default:
            packet = TChannelBlock::NewPropertyPacket(ordinal, known);
            // The clock starts when the off-hook command is built, without waiting for the unit.
            // The echo then finds callStart_ set and leaves it alone.
            if (known && ordinal == PRP_TELCOENABLE && Field("TelcoEnable") != 0)
                callStart_ = Now();
            return packet;
    }
}

void CCOMTANDUTelcoRx::HandleOffHook(bool changed) {
    if (Field("TelcoEnable") != 0) {
        // Set here for calls the unit reports, as put_TelcoEnable does for calls started by a
        // client.
        if (changed) newCall_ = true;
        // An echo of a call already timed leaves its clock alone.
        if (changed || callStart_ == 0) callStart_ = Now();
    } else {
        callStart_ = 0;
    }
}

bool CCOMTANDUTelcoRx::TakeDialEcho(kdp::CKDPBinPacket& packet) {
    dialBuffer_ = packet.GetArgText(1, kDialChars);
    // Only dial characters make a last number (the record's check holds it to them).
    if (IsValidDialString(dialBuffer_.c_str())) {
        std::string last = Text("LastNumber");
        // Digits dialled singly are joined: after going off hook, echoes "5" and "1" give "5" and
        // then "51". The first valid echo of a call replaces the previous call's number and uses
        // up newCall_.
        if (newCall_) {
            last = dialBuffer_;
            newCall_ = false;
        } else {
            last += dialBuffer_;
        }
        // An echo of three or more characters counts as a whole number and replaces what was
        // gathered: "51" followed by "5551234" leaves "5551234".
        if (dialBuffer_.size() > 2) last = dialBuffer_;
        if (last.size() > kDialChars) last.resize(kDialChars);
        rows::RecordCodec::WriteText(*Record().Find("LastNumber"), Held(), last);
    }
    FireDataChanged(PRP_DIAL, 0);
    RaiseOnUnit(PRP_DIAL);
    return true;
}

// The duration sets the call's start; the packet still goes on to others.
bool CCOMTANDUTelcoRx::TakeCallDuration(kdp::CKDPBinPacket& packet) {
    std::uint32_t seconds = 0;
    if (!ParseDuration(packet.GetArgText(1, 8), seconds)) return false;
    // At tick 500000 a duration of "00:01:30" puts the start at 410000, and get_CallDuration then
    // reads 90. If the call is older than the tick counter the result wraps, which the unsigned
    // subtraction there undoes.
    const std::uint32_t start = Now() - seconds * 1000u;
    callStart_ = start == 0 ? 1 : start;
    return false;
}

bool CCOMTANDUTelcoRx::IsValidRecord(const std::uint8_t* record) {
    return IsValidTelcoRxSettings(record, DeviceType());
}

void CCOMTANDUTelcoRx::PrepareRecord(std::uint8_t* record) {
    // Offline (a preset applied without the unit) the call stays as it is.
    if (!IsConnected()) {
        record[kTelcoRxOffHookOffset] = Held()[kTelcoRxOffHookOffset];
        record[kTelcoRxAutoDisconnectOffset] = Held()[kTelcoRxAutoDisconnectOffset];
    }
    // Saved while the old record is still held; RecordReplaced has no other way to see that the
    // hook state changed. Offline the two are equal, as the old state was just copied into the new
    // record.
    offHookBefore_ = Held()[kTelcoRxOffHookOffset];
}

void CCOMTANDUTelcoRx::RecordReplaced(const std::string& oldLabel) {
    const bool offHookChanged = Held()[kTelcoRxOffHookOffset] != offHookBefore_;
    // The call's clock is brought up to date before the events, so a listener that asks for the
    // duration already gets the new call's.
    if (offHookChanged) HandleOffHook(true);
    TellUnitOfLabel(oldLabel);
    FireDataChanged(PRP_ALL, 1);
    if (offHookChanged) RaiseOnUnit(PRP_ALL);
    SetDirty(true);
}

// The line's state, not a setting: the object stays as clean as it was.
bool CCOMTANDUTelcoRx::TakeTelcoEnable(kdp::CKDPBinPacket& packet) {
    // The lookup is used without a null test, so the TelcoEnable row must keep TE as its report
    // command.
    const bool changed = ApplyReport(*Properties().ByReport(kdp::cmd::TE), packet);
    // Called for an unchanged report as well, since a line already off hook may still have no
    // clock.
    HandleOffHook(changed);
    if (changed) {
        FireDataChanged(PRP_TELCOENABLE, 1);
        RaiseOnUnit(PRP_TELCOENABLE);
    }
    return true;
}

// A hook flash (raised directly) or a redial the unit made.
bool CCOMTANDUTelcoRx::TakeCallAction(kdp::CKDPBinPacket& packet) {
    const EPropertyOrd ordinal = packet.GetCommand() == kdp::cmd::HOOK ? PRP_HOOKFLASH : PRP_REDIAL;
    // The event is raised on this block first and then on the unit. Nothing is stored, so each
    // report counts, even a repeated one.
    FireDataChanged(ordinal, ordinal == PRP_HOOKFLASH ? 1 : 0);
    RaiseOnUnit(ordinal);
    return true;
}

bool CCOMTANDUTelcoRx::TakeRing(kdp::CKDPBinPacket& packet) {
    const int cycle = static_cast<std::int16_t>(packet.GetValue());
    // The unit may repeat the same cycle; only a change is passed on to listeners.
    if (cycle != ringCycle_) {
        ringCycle_ = cycle;
        FireDataChanged(PRP_RING, 0);
        RaiseOnUnit(PRP_RING);
    }
    return true;
}

bool CCOMTANDUTelcoRx::TakeSpeedDial(kdp::CKDPBinPacket& packet) {
    const int index = static_cast<std::int16_t>(packet.GetValue());
    // An index chosen at the unit replaces the held one without a dirty mark, and unlike a ring or
    // a dial it is not raised on the unit.
    if (index != speedDial_) {
        speedDial_ = index;
        FireDataChanged(PRP_SPEEDDIAL, 0);
    }
    return true;
}
