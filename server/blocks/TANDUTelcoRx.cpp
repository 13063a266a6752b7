#include "server/blocks/TANDUTelcoRx.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/clock/Clock.h"
#include "server/blocks/TelcoTexts.h"
#include "server/model/records/ValueRules.h"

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
constexpr std::uint16_t kDial = 30;
constexpr std::uint16_t kHook = 32;
constexpr std::uint16_t kRing = 34;
constexpr std::uint16_t kSpeedDial = 37;
constexpr std::uint16_t kTelcoEnable = 39;
constexpr std::uint16_t kReDial = 45;
constexpr std::uint16_t kCallDuration = 63;
constexpr std::uint16_t kRingerTest = 83;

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
                    std::uint16_t command, ValueRule putRule, const char* message, MessageForm form,
                    int scale = 1) {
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

// "HH:MM:SS" as the unit reports a call's duration; false for anything else.
bool ParseDuration(const std::string& text, std::uint32_t& seconds) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    const auto two = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    const int hours = two(0);
    const int minutes = two(3);
    const int secs = two(6);
    if (minutes > 59 || secs > 59) return false;
    seconds = static_cast<std::uint32_t>(hours * 3600 + minutes * 60 + secs);
    return true;
}

}  // namespace

const blocks::PropertyTable& CCOMTANDUTelcoRx::Properties() {
    using blocks::kValueBetweenDoubles;
    using blocks::kValueBetweenIntegers;
    constexpr auto kHundreds = MessageForm::Hundreds;
    constexpr auto kIntegers = MessageForm::Integers;
    static const blocks::PropertyTable table(TelcoRxSettingsDescriptor(), [] {
        std::vector<PropertySpec> rows{
            TextRow(1, "Name", PRP_NAME, kLabel),
            Toggle(4, "AutoAnswer", PRP_AUTOANSWER, 28),
            Number(5, "AutoDisconnect", PRP_AUTODISCONNECT, 29, ValueRule::Range(0, 3),
                   kValueBetweenIntegers, kIntegers),
            Number(6, "HookLength", PRP_HOOKLENGTH, 33, ValueRule::Range(50, 2000),
                   kValueBetweenIntegers, kIntegers),
            Toggle(7, "TelcoEnable", PRP_TELCOENABLE, kTelcoEnable),
            {.dispid = 8, .name = "LastNumber", .field = "LastNumber"},
            Number(9, "RXBoostLevel", PRP_RXBOOSTLEVEL, 47, ValueRule::OneOf({0, 3, 6, 9, 12}),
                   blocks::telco::kBoostLevelValues, MessageForm::Fixed),
            Toggle(10, "RXBoostEnable", PRP_RXBOOSTENABLE, 48),
            Toggle(11, "RXReduction", PRP_RXREDUCTION, 41),
            Number(12, "AutoAnswerRings", PRP_AUTOANSWERRINGS, 31, ValueRule::Range(2, 4),
                   kValueBetweenIntegers, kIntegers),
            Number(13, "RingerSel", PRP_RINGERSEL, 35, ValueRule::Range(1, 3),
                   kValueBetweenIntegers, kIntegers),
            Number(14, "RingerLvl", PRP_RINGERLEVEL, 46, ValueRule::Range(-1200, 400),
                   kValueBetweenDoubles, kHundreds, 100),
            TextRow(15, "LocalNumber", PRP_LOCALNUMBER, 59),
            Toggle(16, "Sonvexa", PRP_SONVEXA, 66),
            Number(17, "Gain", PRP_GAIN, kGain, ValueRule::Range(-6500, 2000), kValueBetweenDoubles,
                   kHundreds, 100),
            Toggle(28, "AudibleConnect", PRP_ACONN, 96),
            Toggle(29, "LevelControl", PRP_LEVELCONTROL, 80),
            Toggle(30, "Mute", PRP_MUTE, kMute),
            Toggle(31, "TEC", PRP_TEC, 124),
            Toggle(32, "RingerEn", PRP_RINGEREN, 125),
            Toggle(33, "TNLP", PRP_TNLP, 131),
            Number(34, "DTMFLevel", PRP_DTMFLEVEL, 128, ValueRule::Range(-6500, 0),
                   kValueBetweenDoubles, kHundreds, 100),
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

std::uint32_t CCOMTANDUTelcoRx::Now() {
    // 0 stands for "no call start".
    const std::uint32_t tick = platform::Clock::current().tickCount();
    return tick == 0 ? 1 : tick;
}

// ---- members of their own ----

HRESULT CCOMTANDUTelcoRx::get_Channel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(Channel());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::put_TelcoEnable(EOnOffToggle value) {
    CTreeGuard guard(*this);
    const bool wasOn = Field("TelcoEnable") != 0;
    const HRESULT result = PutRow(7, value);
    if (result == platform::com::S_OK && !wasOn && Field("TelcoEnable") != 0) newCall_ = true;
    return result;
}

HRESULT CCOMTANDUTelcoRx::put_LocalNumber(const UString& value) {
    const blocks::FieldSpec& field = *Record().Find("LocalNumber");
    const std::size_t chars = field.textSize - 1;
    char text[32] = {};
    if (value.size() > chars || !comTextToChars(value, text, chars))
        return ReportError(blocks::kTooManyCharacters, kRefusedCode);
    if (!IsValidDialString(text))
        return ReportError(blocks::telco::kInvalidPhoneNumber, kRefusedCode);
    CTreeGuard guard(*this);
    if (Text("LocalNumber") == text) return platform::com::S_OK;
    blocks::RecordCodec::WriteText(field, Held(), text);
    SetDirty(true);
    SendProperty(PRP_LOCALNUMBER);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::put_DTMFLevel(float value) {
    CTreeGuard guard(*this);
    // The Q45 reaches -65 dB; the others stop at -12 dB, inside their record's -14 dB.
    const ValueRule model =
        unitType_ == blocks::kUnitQ45 ? ValueRule::Range(-6500, 0) : ValueRule::Range(-1200, 0);
    return PutRow(34, value, model);
}

HRESULT CCOMTANDUTelcoRx::put_SpeedDial(std::int16_t index) {
    if (index < 1 || index > 20) {
        char text[64] = {};
        std::snprintf(text, sizeof text, blocks::telco::kIndexBetween, 1, 20);
        return ReportError(text, kRefusedCode);
    }
    CTreeGuard guard(*this);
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
    dialBuffer_ = text;
    SendProperty(PRP_DIAL);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::HookFlash() {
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

HRESULT CCOMTANDUTelcoRx::get_MeterStatus(EMeterType type, EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    *value = static_cast<EOnOffToggle>(meters_.Flag(type));
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::put_MeterStatus(EMeterType type, EOnOffToggle value) {
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    if (value < 0 || value > 2) return ReportError(blocks::kOffToToggle, kRefusedCode);
    if (value != TGL_OFF) {
        if (meters_.Flag(type) == 0) {
            meters_.SetFlag(type, 1);
            if (!SendLevelReport(kGroup, type, 1))
                return ReportError(blocks::kUnknownError, kRefusedCode);
        } else {
            CountMeterUser(meters_, true);
        }
        return platform::com::S_OK;
    }
    if (meters_.Flag(type) != 0) {
        meters_.SetFlag(type, 0);
        if (!SendLevelReport(kGroup, type, 0))
            return ReportError(blocks::kUnknownError, kRefusedCode);
    } else {
        CountMeterUser(meters_, false);
    }
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoRx::get_CallDuration(std::int32_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = 0;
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
    InitTelcoRxSettings(Held());
}

int CCOMTANDUTelcoRx::Channel() {
    CTreeGuard guard(*this);
    return channel_;
}

void CCOMTANDUTelcoRx::SetUnitType(int objectType) {
    CTreeGuard guard(*this);
    unitType_ = objectType;
}

std::string CCOMTANDUTelcoRx::DialBuffer() {
    CTreeGuard guard(*this);
    return dialBuffer_;
}

int CCOMTANDUTelcoRx::SpeedDialIndex() {
    CTreeGuard guard(*this);
    return speedDial_;
}

int CCOMTANDUTelcoRx::MeterUsageCount() {
    CTreeGuard guard(*this);
    return meters_.Count();
}

CCOMTANDUTelcoRx::PacketPtr CCOMTANDUTelcoRx::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    return NewRecordPutGetPacket(channel_, kGroup, SwapTelcoRxSettings);
}

// ---- the base's operations ----

bool CCOMTANDUTelcoRx::IsDataValid() {
    CTreeGuard guard(*this);
    return IsValidTelcoRxSettings(Held(), DeviceType());
}

void CCOMTANDUTelcoRx::SetDefaults() {
    CTreeGuard guard(*this);
    InitTelcoRxSettings(Held());
    speedDial_ = 1;
    dialBuffer_.clear();
    ringCycle_ = RC_STOP;
    newCall_ = false;
    callStart_ = 0;
}

void CCOMTANDUTelcoRx::FireDataChanged(EPropertyOrd ordinal, int direct) {
    CTreeGuard guard(*this);
    TTANDUBlock::FireDataChanged(ordinal, direct);
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildPropertyChanged(kGroup, channel_, ordinal);
}

void CCOMTANDUTelcoRx::RaiseOnUnit(EPropertyOrd ordinal) {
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
    Held()[kTelcoRxOffHookOffset] = offHook;
    return result;
}

std::string CCOMTANDUTelcoRx::Label() {
    return Text("Name").substr(0, 32);
}

void CCOMTANDUTelcoRx::TellUnitOfLabel(const std::string& oldLabel) {
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit != nullptr && Label() != oldLabel) unit->OnChildNameChanged(kGroup, channel_, Label());
}

void CCOMTANDUTelcoRx::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    CTreeGuard guard(*this);
    const std::string label = Label();
    const std::uint8_t offHook = Held()[kTelcoRxOffHookOffset];
    TTANDUBlock::PasteFromClipboard(rootDepth, recurse, parentType);
    if (Held()[kTelcoRxOffHookOffset] != offHook) {
        Held()[kTelcoRxOffHookOffset] = offHook;
        FireDataChanged(PRP_TELCOENABLE, 1);
        RaiseOnUnit(PRP_TELCOENABLE);
    }
    TellUnitOfLabel(label);
}

void CCOMTANDUTelcoRx::LoadFromDocument(int rootDepth, int recurse,
                                        const std::shared_ptr<CMemObjCollection>& collection) {
    CTreeGuard guard(*this);
    const std::string label = Label();
    TTANDUBlock::LoadFromDocument(rootDepth, recurse, collection);
    TellUnitOfLabel(label);
}

void CCOMTANDUTelcoRx::RequestFromUnit(int ordinal) {
    if (ordinal != PRP_ALL) return;
    CTreeGuard guard(*this);
    if (!askingAgain_) emptyReplies_ = 0;
    PacketPtr request = kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), kGroup, 0, 1);
    if (!request) return;
    request->SetSource(PacketSource());
    if (!SendPacket(request, 1)) return;
    PacketPtr duration = kdp::NewKDPRequest(kCallDuration);
    if (!duration) return;
    duration->SetSource(PacketSource());
    if (SendPacket(duration, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

void CCOMTANDUTelcoRx::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    PacketPtr packet;
    switch (ordinal) {
        case PRP_ALL:
            packet = BuildPutGetPacket();
            if (packet && SendPacket(packet, 2)) SetQuality(QUALITY_PENDING_UP, 1);
            FireDataChanged(ordinal, 1);
            return;
        case PRP_SPEEDDIAL:
            packet = kdp::NewKDPCommand(kSpeedDial, 0);
            if (packet) SetValueWord(*packet, speedDial_);
            break;
        case PRP_DIAL:
            packet = kdp::NewKDPCommand(kDial, 0);
            if (packet) packet->SetArgText(1, dialBuffer_, kDialChars);
            break;
        case PRP_HOOKFLASH:
            packet = kdp::NewKDPCommand(kHook, 0);
            break;
        case PRP_REDIAL:
            packet = kdp::NewKDPCommand(kReDial, 0);
            break;
        case PRP_RINGERTEST:
            packet = kdp::NewKDPCommand(kRingerTest, 0);
            break;
        default: {
            const PropertySpec* row = Properties().ByOrdinal(ordinal);
            if (row == nullptr) return;
            packet = NewRowPacket(*row);
            if (ordinal == PRP_TELCOENABLE && Field("TelcoEnable") != 0) callStart_ = Now();
            break;
        }
    }
    if (packet) {
        packet->SetSource(PacketSource());
        SendPacket(packet, 2);
    }
    FireDataChanged(ordinal, 1);
}

bool CCOMTANDUTelcoRx::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    packet->SetAddress(static_cast<std::uint8_t>(channel_), kGroup, packet->GetValue());
    return CTANDUBaseObj::SendPacket(packet, priority);
}

std::int32_t CCOMTANDUTelcoRx::PrioritizePending(int reserved1, int reserved2, int, int, int subKey,
                                                 int mark) {
    CTreeGuard guard(*this);
    return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, kGroup, channel_, subKey, mark);
}

void CCOMTANDUTelcoRx::HandleOffHook(bool changed) {
    if (Field("TelcoEnable") != 0) {
        if (changed) newCall_ = true;
        // An echo of a call already timed leaves its clock alone.
        if (changed || callStart_ == 0) callStart_ = Now();
    } else {
        callStart_ = 0;
    }
}

void CCOMTANDUTelcoRx::HandleDialEcho(const kdp::CKDPBinPacket& packet) {
    dialBuffer_ = packet.GetArgText(1, kDialChars);
    // Only dial characters make a last number (the record's check holds it to them).
    if (IsValidDialString(dialBuffer_.c_str())) {
        std::string last = Text("LastNumber");
        if (newCall_) {
            last = dialBuffer_;
            newCall_ = false;
        } else {
            last += dialBuffer_;
        }
        if (dialBuffer_.size() > 2) last = dialBuffer_;
        if (last.size() > kDialChars) last.resize(kDialChars);
        blocks::RecordCodec::WriteText(*Record().Find("LastNumber"), Held(), last);
    }
    FireDataChanged(PRP_DIAL, 0);
    RaiseOnUnit(PRP_DIAL);
}

void CCOMTANDUTelcoRx::HandleCallDuration(const kdp::CKDPBinPacket& packet) {
    std::uint32_t seconds = 0;
    if (!ParseDuration(packet.GetArgText(1, 8), seconds)) return;
    const std::uint32_t start = Now() - seconds * 1000u;
    callStart_ = start == 0 ? 1 : start;
}

void CCOMTANDUTelcoRx::HandlePutGet(const kdp::CKDPBinPacket& packet) {
    const std::size_t length = packet.GetDataLength();
    if (length == 0) {
        if (emptyReplies_ < kMaxEmptyReplies) {
            ++emptyReplies_;
            askingAgain_ = true;
            RequestFromUnit(PRP_ALL);
            askingAgain_ = false;
        }
        SetQuality(QUALITY_CURRENT_ERROR, 1);
        return;
    }
    emptyReplies_ = 0;
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (length >= kTelcoRxSettingsSize) {
        std::uint8_t record[kTelcoRxSettingsSize];
        std::memcpy(record, packet.GetData(), sizeof record);
        SwapTelcoRxSettings(record);
        if (!IsValidTelcoRxSettings(record, DeviceType())) {
            if (IBlockUnit* unit = blocks::ParentUnit(*this))
                unit->OnAsyncError(blocks::kInvalidRecordError,
                                   blocks::ChannelGroupText(channel_, kGroup) +
                                       blocks::telco::kInvalidTelcoObject);
        } else {
            quality = GetBaseQuality();
            // Offline (a preset applied without the unit) the call stays as it is.
            if (!IsConnected()) {
                record[kTelcoRxOffHookOffset] = Held()[kTelcoRxOffHookOffset];
                record[kTelcoRxAutoDisconnectOffset] = Held()[kTelcoRxAutoDisconnectOffset];
            }
            if (!Codec().Equal(record, Held())) {
                const std::string label = Label();
                const bool offHookChanged =
                    record[kTelcoRxOffHookOffset] != Held()[kTelcoRxOffHookOffset];
                std::memcpy(Held(), record, sizeof record);
                if (offHookChanged) HandleOffHook(true);
                TellUnitOfLabel(label);
                FireDataChanged(PRP_ALL, 1);
                if (offHookChanged) RaiseOnUnit(PRP_ALL);
                SetDirty(true);
            }
        }
    }
    SetQuality(quality, 1);
}

bool CCOMTANDUTelcoRx::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    if (packet->IsAddressed() && (!kdp::CKDPBinPacket::ChannelsMatch(
                                      packet->GetChannel(), static_cast<std::uint8_t>(channel_)) ||
                                  !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), kGroup)))
        return false;
    const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
    IBlockUnit* unit = blocks::ParentUnit(*this);
    switch (packet->GetCommand()) {
        case kLvl: {
            ReportLevel(channel_, kGroup, *packet);
            return handled;
        }
        case kLvlReport: {
            const int type = packet->GetValue();
            const bool on = packet->GetArg(1) != 0;
            meters_.SetFlag(type, on ? 1 : 0);
            CountMeterUser(meters_, on);
            return handled;
        }
        case kPutGet:
            HandlePutGet(*packet);
            return handled;
        case kDial:
            HandleDialEcho(*packet);
            return handled;
        case kHook:
            FireDataChanged(PRP_HOOKFLASH, 1);
            RaiseOnUnit(PRP_HOOKFLASH);
            return handled;
        case kReDial:
            FireDataChanged(PRP_REDIAL, 0);
            RaiseOnUnit(PRP_REDIAL);
            return handled;
        case kRing: {
            const int cycle = static_cast<std::int16_t>(packet->GetValue());
            if (cycle != ringCycle_) {
                ringCycle_ = cycle;
                FireDataChanged(PRP_RING, 0);
                RaiseOnUnit(PRP_RING);
            }
            return handled;
        }
        case kSpeedDial: {
            const int index = static_cast<std::int16_t>(packet->GetValue());
            if (index != speedDial_) {
                speedDial_ = index;
                FireDataChanged(PRP_SPEEDDIAL, 0);
            }
            return handled;
        }
        case kCallDuration:
            HandleCallDuration(*packet);
            return false;
        default:
            break;
    }
    const PropertySpec* row = Properties().ByReport(packet->GetCommand());
    if (row == nullptr || *row->field == '\0') return HandlePacketChildren(packet);
    const bool changed = ApplyReport(*row, *packet);
    if (row->ordinal == PRP_TELCOENABLE) {
        HandleOffHook(changed);
        if (changed) {
            // The line's state, not a setting: the object stays as clean as it was.
            FireDataChanged(PRP_TELCOENABLE, 1);
            RaiseOnUnit(PRP_TELCOENABLE);
        }
        return handled;
    }
    if (!changed) return handled;
    FireDataChanged(row->ordinal, row->directEvent ? 1 : 0);
    if (unit != nullptr) {
        if (row->ordinal == PRP_GAIN) unit->OnVolumeSourceChanged(channel_, kGroup);
        if (row->ordinal == PRP_MUTE) unit->OnChildMuteChanged(channel_, kGroup);
        if (row->ordinal == PRP_NAME) unit->OnChildNameChanged(kGroup, channel_, Label());
    }
    SetDirty(true);
    return handled;
}
