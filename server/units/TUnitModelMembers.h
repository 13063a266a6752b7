/*
 * Keeps a settings record in step between clients and a unit. A setter checks the client's value,
 * stores it in settings_ under the tree's lock, marks the object dirty where that applies and asks
 * for a send; SendCommonProperty then builds the packet from the held state, not from the caller's
 * value, so storing must come before sending. In the other direction HandleUnitReport routes
 * packets to the record reply or to the command switch, which update the same state and raise
 * change events. Differences between models come from T, through its constants and static
 * functions, and from hooks reached through Self().
 */
#pragma once

// The members of TUnitModel defined out of its class; included by TUnitModel.h only.

#define UNIT_MODEL_TEMPLATE                                                                      \
    template <class T, class I, const platform::com::Guid& Clsid, class R, int Mics, int Inputs, \
              int Outputs>
// The arguments must stay in the same order as the template parameters above, since each
// definition below pairs the two macros. Both are undefined at the end so that they do not leak
// into the including header.
#define UNIT_MODEL TUnitModel<T, I, Clsid, R, Mics, Inputs, Outputs>

// ---- texts of the record ----

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::GetText(std::size_t offset, std::size_t size, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    // The offset counts bytes from the start of the record. strnlen stops at size, so a field
    // filled to its last byte with no terminator is still read within its bounds.
    const char* field = reinterpret_cast<const char*>(&settings_) + offset;
    *value = platform::decodeCp1252(std::string(field, strnlen(field, size)));
    return platform::com::S_OK;
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::PutText(EPropertyOrd ordinal, std::size_t offset,
                                           std::size_t size, const UString& value) {
    // One byte is kept for the terminator, so a 32-byte field takes at most 31 characters; size
    // must be at least 1 for this subtraction. The limit counts characters before encoding, and
    // the min below bounds the encoded bytes as well.
    if (value.size() > size - 1) return this->ReportError("Too many characters.", kRefusedCode);
    CTreeGuard guard(*this);
    char* field = reinterpret_cast<char*>(&settings_) + offset;
    const std::string text = platform::encodeCp1252(value);
    // Text equal to the held text ends here, with no dirty mark and no packet.
    if (std::strncmp(field, text.c_str(), size) == 0) return platform::com::S_OK;
    // The whole field is cleared first, so a shorter text leaves no tail of the longer one and
    // keeps its terminator. HandleRecordReply compares records byte by byte, so leftover bytes
    // would count as a difference there.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
    this->SetDirty(true);
    this->SendProperty(ordinal);
    return platform::com::S_OK;
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::put_Name(const UString& value) {
    if (value.size() > 16) return this->ReportError("Too many characters.", kRefusedCode);
    std::string text = platform::encodeCp1252(value);
    // Folding comes before the validity check, so "ab1" is judged, compared and stored as "AB1".
    // Only the letters a to z are changed; other characters go to IsValidUnitName as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!IsValidUnitName(text.c_str()))
        return this->ReportError("Invalid character(s).", kRefusedCode);
    {
        // The block ends the lock before the reboot hint and the call to the locator. An unchanged
        // name returns from inside it and so skips both of them.
        CTreeGuard guard(*this);
        if (std::strncmp(settings_.name, text.c_str(), sizeof settings_.name) == 0)
            return platform::com::S_OK;
        std::memset(settings_.name, 0, sizeof settings_.name);
        std::memcpy(settings_.name, text.data(), std::min(text.size(), sizeof settings_.name - 1));
        this->SetDirty(true);
        this->SendProperty(TANDUServeLib::PRP_NAME);
    }
    this->SuggestReboot();
    TellLocatorOfName();
    return platform::com::S_OK;
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::get_UnitID(UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    char text[16];
    // Eight upper-case hex digits with leading zeros: an ID of 0x1A2B gives "00001A2B".
    std::snprintf(text, sizeof text, "%8.8lX",
                  static_cast<unsigned long>(FieldAt<std::uint32_t>(offsetof(R, unitId))));
    *value = platform::decodeCp1252(text);
    return platform::com::S_OK;
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::get_Version(UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", settings_.version[0], settings_.version[1],
                  settings_.version[2], settings_.version[3]);
    *value = platform::decodeCp1252(text);
    return platform::com::S_OK;
}

// ---- serial port and reporting ----

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::put_BaudRate(std::int32_t value) {
    // Only the rates the record allows are kept (the unit's check would refuse others).
    if (value != 38400 && value != 57600 && value != 115200)
        return this->ReportError("Value must be 38400, 57600 or 115200.", kRefusedCode);
    CTreeGuard guard(*this);
    const auto baud = static_cast<std::uint32_t>(value);
    // The comparison needs the rate held so far, so it must run before SetField is given the new
    // one. The connection string is rebuilt only for a connected serial link whose rate really
    // changes.
    if (this->ConnectionType() == TANDUServeLib::CONN_SERIAL && this->IsConnected() &&
        baud != settings_.baudRate)
        this->BuildSerialConnectionString(value, settings_.flowControl != 0);
    SetField(TANDUServeLib::PRP_BAUDRATE, offsetof(R, baudRate), baud);
    return platform::com::S_OK;
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::put_FlowControl(VariantBool value) {
    CTreeGuard guard(*this);
    const std::uint8_t flow = units::OnOff(value);
    // As with the baud rate, the test must see the old setting, so it comes before SetField. The
    // connection string carries both settings, which is why the unchanged baud rate is read from
    // the record and passed along.
    if (this->ConnectionType() == TANDUServeLib::CONN_SERIAL && this->IsConnected() &&
        flow != settings_.flowControl) {
        this->SuggestReboot();
        this->BuildSerialConnectionString(
            static_cast<int>(FieldAt<std::uint32_t>(offsetof(R, baudRate))), flow != 0);
    }
    SetField(TANDUServeLib::PRP_FLOWCONTROL, offsetof(R, flowControl), flow);
    return platform::com::S_OK;
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::put_ReportRate(std::int16_t value) {
    if (value < 0 || value > 2)
        return this->ReportError("Report rate must be 0 (off), 1 (on), or 2 (clear).",
                                 kRefusedCode);
    // 2 clears the unit's level reports; the record keeps them off.
    SetField(TANDUServeLib::PRP_REPORTRATE, offsetof(R, levelReportEnable),
             static_cast<std::uint8_t>(value == 1 ? 1 : 0));
    // The field was given 0 above, so the PRP_REPORTRATE case of SendCommonProperty finds 0 there.
    // The call is made for 2 whatever the field held before, so a clear does not depend on a
    // change of value.
    if (value == 2) this->SendProperty(TANDUServeLib::PRP_REPORTRATE);
    return platform::com::S_OK;
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::put_GateReport(VariantBool value) {
    return PutOnOffToggle(TANDUServeLib::PRP_GATEREPORT, offsetof(R, gateReport), value);
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::put_LastReportRate(std::int16_t value) {
    // Values from 2 to 9 fall between the two special values and the millisecond range and are
    // refused: 5 fails, 10 passes.
    if (value != 0 && value != 1 && (value < 10 || value > 10000))
        return this->ReportError("Last Report rate must be 0 (off), 1 (wipe), 10-10000ms.",
                                 kRefusedCode);
    CTreeGuard guard(*this);
    if (this->LastReportRateValue() == value) return platform::com::S_OK;
    // This rate is held outside settings_, which is why Serialize streams it as a field of its
    // own. Nothing is sent from here; the change only marks the object dirty.
    this->StoreLastReportRate(value);
    this->SetDirty(true);
    return platform::com::S_OK;
}

// ---- volume and the unit mute ----

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::get_Volume(float* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    // aecRef is a 1-based output number, and the gain of that output stands for the unit's volume:
    // 3 means outputs_[2]. The range has to be checked on each use, because HandleCommonReport
    // stores whatever number the unit reports.
    const int ref = settings_.aecRef;
    if (ref < 1 || ref > Outputs) return this->ReportError("AECRef is not valid", kRefusedCode);
    if (!outputs_[ref - 1]) return this->ReportError("Object not Found!", kFailedCode);
    *value = outputs_[ref - 1]->GetGainValue();
    return platform::com::S_OK;
}

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::put_Volume(float value) {
    constexpr float kMinVolume = -65.0f;
    constexpr float kMaxVolume = 20.0f;
    // The negated form also refuses NaN, for which both comparisons are false. The accepted range
    // is wider than the usable one: 50 passes here and is then clamped to 20, and -80 becomes -65.
    if (!(value >= -99.0f && value <= 99.0f))
        return this->ReportError(
            units::FormatDouble("Value must be between %2.2lf and %2.2lf.", -99, 99), kRefusedCode);
    CTreeGuard guard(*this);
    const float clamped = std::min(std::max(value, kMinVolume), kMaxVolume);
    // Models with this flag remember the volume even when the reference below is invalid and the
    // call reports an error. For the others volume_ stays untouched in that case.
    if constexpr (T::kVolumeKeptWithoutReference) volume_ = clamped;
    const int ref = settings_.aecRef;
    if (ref < 1 || ref > Outputs) return this->ReportError("AECRef is not valid", kRefusedCode);
    volume_ = clamped;
    // volume_ is set before this point because the PRP_VOLUME case sends volume_, not the output's
    // gain. If the output is missing or already has this gain, the call succeeds without a send.
    if (outputs_[ref - 1] && outputs_[ref - 1]->GetGainValue() != clamped) {
        outputs_[ref - 1]->SetGainFromUnit(clamped);
        this->SendProperty(TANDUServeLib::PRP_VOLUME);
    }
    return platform::com::S_OK;
}

// ---- the unit mute ----

UNIT_MODEL_TEMPLATE
platform::com::HRESULT UNIT_MODEL::put_Mute(EOnOffToggle value) {
    // The unsigned cast turns a negative value into a very large one, so a single comparison
    // covers both ends of the range.
    if (static_cast<std::uint32_t>(value) > TANDUServeLib::TGL_TOGGLE)
        return this->ReportError("Value must be between OFF(0) and TOGGLE(2).", kRefusedCode);
    CTreeGuard guard(*this);
    // The held value changes before it is sent, and a toggle is resolved against it.
    const std::uint8_t held = this->AggregateMute();
    const std::uint8_t mute = value == TANDUServeLib::TGL_TOGGLE
                                  ? static_cast<std::uint8_t>(held == 0 ? 1 : 0)
                                  : static_cast<std::uint8_t>(value);
    // A toggle with 1 held gives 0 and goes on; setting 1 while 1 is held stops here. The
    // microphones are not touched in this method: they follow in the PRP_MUTE case of
    // SendCommonProperty, which reads the aggregate stored below.
    if (mute == held) return platform::com::S_OK;
    this->SetAggregateMute(mute);
    settings_.unitMute = mute;
    this->SetDirty(true);
    this->SendProperty(TANDUServeLib::PRP_MUTE);
    return platform::com::S_OK;
}

// Brings the record, the aggregate and each existing microphone to one mute state, without raising
// an event or sending a packet itself. SendCommonProperty calls it while already holding the
// tree's guard, so the guard must be able to nest on one thread.
UNIT_MODEL_TEMPLATE
void UNIT_MODEL::SetMicsMuteFromUnit(std::uint8_t mute) {
    CTreeGuard guard(*this);
    settings_.unitMute = mute;
    this->SetAggregateMute(mute);
    for (auto& mic : mics_)
        if (mic) mic->SetMuteFromUnit(mute);
}

// Recomputes the unit mute from the microphones: it is 1 only if no existing microphone is
// unmuted, so states 1, 1, 0 give 0. Empty slots are skipped, and with no microphones at all the
// result is 1. An event is raised only when the aggregate changes, and no command is sent from
// here.
UNIT_MODEL_TEMPLATE
void UNIT_MODEL::OnMicMuteChanged() {
    CTreeGuard guard(*this);
    std::uint8_t all = 1;
    for (auto& mic : mics_)
        if (mic && mic->GetMuteValue() == 0) all = 0;
    if (all == this->AggregateMute()) return;
    this->SetAggregateMute(all);
    settings_.unitMute = all;
    this->SetDirty(true);
    this->FireDataChanged(TANDUServeLib::PRP_MUTE, 0);
}

// Takes over the gain of a 1-based output as the unit's volume and tells the clients, without
// sending anything. It does not compare the channel with aecRef, so choosing the right output is
// up to the caller. A channel that is out of range or has no output is ignored.
UNIT_MODEL_TEMPLATE
void UNIT_MODEL::SetVolumeFromOutput(int channel) {
    CTreeGuard guard(*this);
    if (channel < 1 || channel > Outputs || !outputs_[channel - 1]) return;
    volume_ = outputs_[channel - 1]->GetGainValue();
    this->FireDataChanged(TANDUServeLib::PRP_VOLUME, 0);
}

// ---- the channel map ----

UNIT_MODEL_TEMPLATE
template <class F>
platform::com::HRESULT UNIT_MODEL::WithChannel(std::uint32_t group, int channel, F&& f) {
    // Two failures are kept apart: a channel outside 1 to count is refused with the allowed range
    // in its text, while a valid number whose slot is empty is reported by call as not found.
    auto check = [&](int count) -> HRESULT {
        if (channel < 1 || channel > count)
            return this->ReportError(units::ChannelRangeText(1, count), kRefusedCode);
        return platform::com::S_OK;
    };
    auto call = [&](auto& child) -> HRESULT {
        if (!child) return this->ReportError("Object not Found!", kFailedCode);
        return f(child.get());
    };
    // The guard is held until f has returned, so f runs under the tree's lock. It gets a plain
    // pointer to a child that stays owned by this object's table.
    CTreeGuard guard(*this);
    HRESULT result = platform::com::S_OK;
    switch (group) {
        case TANDUServeLib::GRP_OUTPUT: {
            // A model may name more output channels than it has blocks for: those are
            // accepted by the range and then not found, never read past the table.
            if ((result = check(T::kOutputChannels)) != platform::com::S_OK) return result;
            if (channel > Outputs) return this->ReportError("Object not Found!", kFailedCode);
            return call(outputs_[static_cast<std::size_t>(channel - 1)]);
        }
        case TANDUServeLib::GRP_MIC:
            if ((result = check(Mics)) != platform::com::S_OK) return result;
            return call(mics_[static_cast<std::size_t>(channel - 1)]);
        case TANDUServeLib::GRP_LINE_INPUT:
            if ((result = check(Inputs)) != platform::com::S_OK) return result;
            return call(inputs_[static_cast<std::size_t>(channel - 1)]);
        // Groups with a single block accept channel 1 only, but still go through the same range
        // check, so a wrong number gets the same kind of error as in the other groups.
        case TANDUServeLib::GRP_TELCOTX:
            if ((result = check(1)) != platform::com::S_OK) return result;
            return call(telcoTx_);
        case TANDUServeLib::GRP_TELCORX:
            if ((result = check(1)) != platform::com::S_OK) return result;
            return call(telcoRx_);
        case TANDUServeLib::GRP_USB_OUT:
            if ((result = check(1)) != platform::com::S_OK) return result;
            return call(usbOut_);
        case TANDUServeLib::GRP_USB_IN:
            if ((result = check(1)) != platform::com::S_OK) return result;
            // This child is obtained from the concrete model rather than from a member used here,
            // so each model decides what stands behind the group.
            return call(Self().UsbInChild());
        default:
            return this->ReportError("Object not Found!", kFailedCode);
    }
}

// ---- documents and the locator ----

UNIT_MODEL_TEMPLATE
std::int32_t UNIT_MODEL::Serialize(int operation, int mode, std::uint8_t* buffer,
                                   std::int32_t length) {
    // One sequence serves reading and the other operations, so the order of the Stream calls is
    // the stored layout: description, record, last report rate, connection type, connection
    // string. Changing that order or a size makes existing data unreadable. The helpers share
    // cursor and remaining, so each call carries on where the previous one stopped.
    CTreeGuard guard(*this);
    std::uint8_t* cursor = buffer;
    std::int32_t remaining = length;
    std::int32_t total = 0;
    // A negative size from a helper signals failure and makes Serialize return -1; otherwise the
    // sizes add up to the total that is returned.
    auto add = [&](std::int32_t size) {
        if (size < 0) return false;
        total += size;
        return true;
    };
    constexpr std::size_t kConnectionSize = CTANDUUnitObj::kConnectionStringSize;
    char description[CTANDUUnitObj::kDescriptionSize] = {};
    const std::string text = this->Description();
    std::memcpy(description, text.data(),
                std::min(text.size(), CTANDUUnitObj::kDescriptionSize - 1));
    if (!add(this->StreamText(operation, mode, cursor, remaining, description,
                              CTANDUUnitObj::kDescriptionSize)))
        return -1;
    // Mode 1 leaves the record out, so data must be read with the same choice of mode it was
    // written with, or the later fields are taken from the wrong place.
    if (mode != 1 &&
        !add(this->StreamBytes(operation, mode, cursor, remaining, &settings_, sizeof settings_)))
        return -1;
    std::int16_t rate = this->LastReportRateValue();
    if (!add(this->StreamShort(operation, mode, cursor, remaining, rate))) return -1;
    std::int16_t type = static_cast<std::int16_t>(this->ConnectionType());
    if (!add(this->StreamShort(operation, mode, cursor, remaining, type))) return -1;
    // The buffer starts as zeros, so the bytes after a short string are defined when the whole
    // array is streamed. Copying at most one byte less than its size keeps a terminator.
    char connection[kConnectionSize] = {};
    const std::string current = this->ConnectionString();
    std::memcpy(connection, current.data(), std::min(current.size(), kConnectionSize - 1));
    if (!add(this->StreamBytes(operation, mode, cursor, remaining, connection, sizeof connection)))
        return -1;
    // Only a read puts the locals back into the object, and only after every field has streamed
    // without failure. In the other operations they merely carry the current values out.
    if (operation == CTANDUBaseObj::kRead) {
        this->PutDescription(description);
        this->StoreLastReportRate(rate);
        this->PutConnectionType(type);
        // A read fills the array with raw bytes that need not contain a terminator; without this
        // one PutConnectionString could run past the end.
        connection[kConnectionSize - 1] = '\0';
        this->PutConnectionString(connection);
    }
    return total;
}

// The name is copied under the guard, and the locator is called only after the guard is released.
// Without a current locator there is nothing to tell.
UNIT_MODEL_TEMPLATE
void UNIT_MODEL::TellLocatorOfName() {
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return;
    std::string name;
    {
        CTreeGuard guard(*this);
        name.assign(settings_.name, strnlen(settings_.name, 16));
    }
    locator->SetConnectionLabel(this->ConnectionString(), name);
}

// ---- sends ----

UNIT_MODEL_TEMPLATE
void UNIT_MODEL::SendCommand(std::uint16_t command, std::uint32_t argument) {
    constexpr std::uint32_t kReportTimeoutMs = 6000;
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(command, 0);
    if (!packet) return;
    packet->SetArg(0, argument);
    // These two commands get six seconds; the others keep the timeout the packet was created with.
    if (command == kCmdGReport || command == kCmdLvlReportEn) packet->SetTimeout(kReportTimeoutMs);
    this->SendPacket(packet, kSendMode);
}

// Builds the same record request as RequestFromUnit does for PRP_ALL, but asks for no clock and
// leaves the quality alone. The answer arrives in HandleRecordReply.
UNIT_MODEL_TEMPLATE
void UNIT_MODEL::SendRecordRequest() {
    std::shared_ptr<kdp::CKDPBinPacket> request = kdp::NewKDPPutGetRequest(0, kUnitGroup, 0, 1);
    if (request) this->SendPacket(request, kRequestMode);
}

UNIT_MODEL_TEMPLATE
void UNIT_MODEL::SendWholeRecord(bool announcePending) {
    CTreeGuard guard(*this);
    // The unit reports levels only when a client asks for them; the whole record never
    // turns them on.
    R wire = settings_;
    wire.levelReportEnable = 0;
    // Only the copy is converted, so settings_ keeps the form the rest of the code reads.
    // HandleRecordReply applies the same function to incoming records, so SwapSettings must undo
    // itself when applied twice.
    T::SwapSettings(wire);
    std::shared_ptr<kdp::CKDPBinPacket> packet =
        kdp::NewKDPPutGetBlock(0, kUnitGroup, 0, reinterpret_cast<const std::uint8_t*>(&wire),
                               sizeof wire, kdp::kKdpSettingsBlockSize);
    if (!packet) return;
    packet->SetSource(this->PacketSource());
    // The quality moves to pending only if the packet was accepted for sending and the caller
    // asked for it, which SendCommonProperty does for PRP_ALL alone.
    if (this->SendPacket(packet, kSendMode) && announcePending)
        this->SetQuality(TANDUServeLib::QUALITY_PENDING_UP, 1);
}

// Returns true when the ordinal belongs to this switch, even if no packet could be created; false
// means only that the ordinal is not handled here. Values are read from the held state at the time
// of the call.
UNIT_MODEL_TEMPLATE
bool UNIT_MODEL::SendCommonProperty(EPropertyOrd ordinal) {
    using namespace TANDUServeLib;
    CTreeGuard guard(*this);
    const R& s = settings_;
    switch (ordinal) {
        case PRP_ALL:
        case PRP_COMPANY:
        case PRP_LOCATION:
        case PRP_ROOM:
        case PRP_TELNETUSER:
        case PRP_TELNETPASS:
        case PRP_IPFILTER:
        case PRP_TIME1:
        case PRP_TIME2:
        case PRP_TELNETPORT:
            // The text, filter, time and port properties have no command of their own here, so
            // changing one of them sends the whole record.
            SendWholeRecord(ordinal == PRP_ALL);
            // A unit ID of 0 means the record holds no ID yet, so a full send is followed by a
            // request for the unit's own record.
            if (ordinal == PRP_ALL && FieldAt<std::uint32_t>(offsetof(R, unitId)) == 0)
                SendRecordRequest();
            return true;
        case PRP_NAME: {
            std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kCmdLabel, 0);
            if (!packet) return true;
            packet->SetAddress(0, kUnitGroup, 0);
            packet->SetArgText(1, std::string(s.name, strnlen(s.name, 16)), 16);
            this->SendPacket(packet, kSendMode);
            return true;
        }
        case PRP_BAUDRATE:
            SendCommand(kCmdBaud, FieldAt<std::uint32_t>(offsetof(R, baudRate)));
            return true;
        case PRP_FLOWCONTROL:
            SendCommand(kCmdFlow, s.flowControl);
            return true;
        case PRP_GATEREPORT:
            SendCommand(kCmdGReport, s.gateReport);
            return true;
        case PRP_REPORTRATE:
            SendCommand(kCmdLvlReportEn, s.levelReportEnable);
            return true;
        case PRP_COUNTRY:
            SendCommand(kCmdCountry, s.country);
            return true;
        case PRP_AECREF:
            // The output number goes in the upper 16 bits and the group in the lower: reference 3
            // gives 0x30000 + GRP_OUTPUT. The kCmdAecRef report is unpacked with the same shift.
            SendCommand(kCmdAecRef, (std::uint32_t{s.aecRef} << 16) + GRP_OUTPUT);
            return true;
        case PRP_DAYLIGHT:
        case PRP_TIMEZONE: {
            std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kCmdTimeLocale, 0);
            if (!packet) return true;
            packet->SetArg(0, s.daylight);
            // The zone is signed and travels as its 32-bit pattern, so -5 is sent as 0xFFFFFFFB;
            // the report handler casts it back. Daylight, zone and zone name share one packet, so
            // a change to either property sends all three.
            packet->SetArg(
                1, static_cast<std::uint32_t>(FieldAt<std::int32_t>(offsetof(R, timeZone))));
            packet->SetArgText(2, std::string(s.timeZoneName, strnlen(s.timeZoneName, 32)), 32);
            this->SendPacket(packet, kSendMode);
            return true;
        }
        case PRP_LOG: {
            const std::uint8_t clear = 0;
            std::shared_ptr<kdp::CKDPBinPacket> packet =
                kdp::NewKDPPutGetBlock(1, kUnitGroup, 1, &clear, 1, kdp::kKdpSettingsBlockSize);
            if (packet) this->SendPacket(packet, kSendMode);
            return true;
        }
        case PRP_LOGMASK:
            SendCommand(kCmdLogMask, FieldAt<std::uint16_t>(offsetof(R, logMask)));
            return true;
        case PRP_TELCOMODE:
            SendCommand(kCmdTm, s.telcoMode);
            return true;
        case PRP_VOLUME:
            // The gain is sent in hundredths: -12.5 becomes -1250, or 0xFFFFFB1E on the wire.
            // lround avoids losing a step when the product falls just short of a whole number, and
            // the signed cast before the unsigned one keeps the pattern of negative gains.
            SendCommand(kCmdVolume, static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                        std::lround(static_cast<double>(volume_) * 100.0))));
            return true;
        case PRP_MUTE: {
            const std::uint8_t mute = this->AggregateMute();
            SendCommand(kCmdGMute, (std::uint32_t{GRP_MIC} << 16) + mute);
            // The microphones are brought into line here, after the command, so each path that
            // sends PRP_MUTE through this switch updates them.
            SetMicsMuteFromUnit(mute);
            return true;
        }
        case PRP_FREQTABLE:
            SendCommand(kCmdFreqTable, s.freqTable);
            return true;
        case PRP_RID:
            SendCommand(kCmdRid, s.radioId);
            return true;
        case PRP_TCCTRLMODE:
            SendCommand(kCmdControlMode, s.tcCtrlMode);
            return true;
        case PRP_RADIOEN:
            SendCommand(kCmdRadioEn, s.radioEnable);
            return true;
        case PRP_RADIOSTATEN:
            SendCommand(kCmdRadioStatEn, s.radioStatsEnable);
            return true;
        case PRP_RADIOSCAN:
            SendCommand(kCmdRadioScan, 0);
            return true;
        default:
            return false;
    }
}

UNIT_MODEL_TEMPLATE
void UNIT_MODEL::RequestFromUnit(int flag) {
    switch (flag) {
        case TANDUServeLib::PRP_ALL: {
            std::shared_ptr<kdp::CKDPBinPacket> request =
                kdp::NewKDPPutGetRequest(0, kUnitGroup, 0, 1);
            // Both the record and the clock must be requested successfully before the quality
            // shows a pending download; a failure of either leaves the quality as it was. Flags
            // without a case in this switch do nothing.
            if (!request || !this->SendPacket(request, kRequestMode)) return;
            std::shared_ptr<kdp::CKDPBinPacket> clock =
                kdp::NewKDPRequest(CTANDUUnitObj::kCmdUClock);
            if (!clock || !this->SendPacket(clock, kRequestMode)) return;
            this->SetQuality(TANDUServeLib::QUALITY_PENDING_DOWN, 1);
            return;
        }
        case TANDUServeLib::PRP_LOG: {
            std::shared_ptr<kdp::CKDPBinPacket> request =
                kdp::NewKDPPutGetRequest(1, kUnitGroup, 0, 1);
            if (!request) return;
            request->SetSource(this->PacketSource());
            // The log request waits for the packet's long timeout instead of its normal one.
            request->SetTimeout(request->GetLongTimeout());
            if (this->SendPacket(request, kRequestMode))
                this->SetQuality(TANDUServeLib::QUALITY_PENDING_DOWN, 1);
            return;
        }
        case TANDUServeLib::PRP_UNITID: {
            std::shared_ptr<kdp::CKDPBinPacket> request = kdp::NewKDPRequest(kCmdUid);
            if (request) this->SendPacket(request, kRequestMode);
            return;
        }
        default:
            return;
    }
}

// ---- reports ----

UNIT_MODEL_TEMPLATE
void UNIT_MODEL::ReportInvalidRecord(const std::string& text) {
    // Only the unit at the top of its tree speaks to the clients.
    if (this->GetParent() != nullptr || this->GetDepth() != 0) return;
    // The qualified name calls the base version directly, even if a derived class overrides it.
    CTANDUUnitObj::OnAsyncError(kInvalidRecord, text);
}

// Takes in a full record from the unit. The quality starts as an error and becomes the base
// quality only after length and content have passed, so each early return reports the error.
// settings_ is not touched before that point.
UNIT_MODEL_TEMPLATE
void UNIT_MODEL::HandleRecordReply(const kdp::CKDPBinPacket& packet) {
    EQuality quality = TANDUServeLib::QUALITY_CURRENT_ERROR;
    // An empty reply makes the unit be asked again. The error quality is set after the request, so
    // it replaces the pending state the request may have set.
    if (packet.GetDataLength() == 0) {
        RequestFromUnit(TANDUServeLib::PRP_ALL);
        this->SetQuality(quality, 1);
        return;
    }
    // A longer reply is accepted, and only its first sizeof(R) bytes are used.
    if (packet.GetDataLength() < sizeof(R)) {
        this->SetQuality(quality, 1);
        return;
    }
    R received;
    std::memcpy(&received, packet.GetData(), sizeof received);
    T::SwapSettings(received);
    // The check has to follow the swap, because it judges the values in the form they will be
    // stored in.
    if (!T::IsValidSettings(received)) {
        ReportInvalidRecord(T::kInvalidRecordText);
        this->SetQuality(quality, 1);
        return;
    }
    bool changed = false;
    {
        CTreeGuard guard(*this);
        quality = this->GetBaseQuality();
        if (std::memcmp(&received, &settings_, sizeof received) != 0) {
            settings_ = received;
            this->SetAggregateMute(received.unitMute);
            changed = true;
        }
    }
    // From here on the tree's lock is released. The model's hook runs before the event, so clients
    // that react to PRP_ALL find the model's own state already updated, and an identical record
    // raises no event.
    this->SetQuality(quality, 1);
    Self().OnRecordReceived(changed);
    if (changed) this->FireDataChanged(TANDUServeLib::PRP_ALL, 0);
}

// Returns true when the packet was dealt with here and false when it was not. Record replies are
// told apart by group and channel; other commands go to the common switch first, and a model sees
// only those the switch does not know.
UNIT_MODEL_TEMPLATE
bool UNIT_MODEL::HandleUnitReport(const PacketPtr& packetPtr) {
    constexpr std::uint16_t kLogReplyValue = 257;
    kdp::CKDPBinPacket& packet = *packetPtr;
    if (packet.GetCommand() == kCmdPutGet) {
        if (packet.GetGroup() != kUnitGroup) return false;
        if (packet.GetChannel() == 0) {
            HandleRecordReply(packet);
            return true;
        }
        // On channel 1 a packet with any value but 257 is marked as taken and ends here; one with
        // 257 is returned as not handled.
        if (packet.GetChannel() == 1 && packet.GetValue() != kLogReplyValue) {
            packet.SetTaken(true);
            return true;
        }
        return false;
    }
    bool tellLocator = false;
    int changed = 0;
    {
        CTreeGuard guard(*this);
        EPropertyOrd reported = TANDUServeLib::PRP_NONE;
        int received = 0;
        bool always = false;
        if (!HandleCommonReport(packet, reported, changed, received, always, tellLocator) &&
            !Self().HandleModelReport(packet, reported, changed, received, always, tellLocator))
            return false;
        if (received != 0) this->SetQuality(this->GetBaseQuality(), 1);
        // An event needs an ordinal and either a real change or the always flag. A volume report
        // leaves the ordinal at PRP_NONE because it does its own notifying, so nothing more is
        // raised for it here.
        if ((changed != 0 || always) && reported != TANDUServeLib::PRP_NONE) {
            this->FireDataChanged(reported, 0);
            if constexpr (T::kReportsMarkDirty) this->SetDirty(true);
        }
    }
    // The locator is told outside the tree's lock.
    if (tellLocator && changed != 0) Self().OnLocatorNews();
    return true;
}

// Applies one report to the held state and describes the outcome through the reference parameters,
// leaving the general event to HandleUnitReport, which must already hold the guard. received says
// a value arrived, changed that it differs from the held one, and always that clients are told
// regardless. False means the command is not known here and nothing was altered.
UNIT_MODEL_TEMPLATE
bool UNIT_MODEL::HandleCommonReport(kdp::CKDPBinPacket& packet, EPropertyOrd& reported,
                                    int& changed, int& received, bool& always, bool& tellLocator) {
    using namespace TANDUServeLib;
    R& s = settings_;
    auto byte = [&](EPropertyOrd ordinal, std::uint8_t& member) {
        CTANDUBaseObj::UpdateByteFromArg(ordinal, reported, packet, 0, changed, received, member);
    };
    // Wider fields go through a local copy and memcpy by offset, so no reference is bound to a
    // record member that may not be aligned for its type.
    auto word = [&](EPropertyOrd ordinal, std::size_t offset) {
        std::uint16_t value = FieldAt<std::uint16_t>(offset);
        CTANDUBaseObj::UpdateUShortFromArg(ordinal, reported, packet, 0, changed, received, value);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + offset, &value, sizeof value);
    };
    auto longField = [&](EPropertyOrd ordinal, std::size_t offset) {
        std::int32_t value = FieldAt<std::int32_t>(offset);
        CTANDUBaseObj::UpdateLongFromArg(ordinal, reported, packet, 0, changed, received, value);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&s) + offset, &value, sizeof value);
    };
    switch (packet.GetCommand()) {
        case kCmdBaud:
            longField(PRP_BAUDRATE, offsetof(R, baudRate));
            return true;
        case kCmdFlow:
            byte(PRP_FLOWCONTROL, s.flowControl);
            return true;
        case kCmdGate: {
            // Bits outside the model's mask are dropped before the comparison, so they are neither
            // stored nor able to cause a change event.
            const std::uint32_t bits = packet.GetArg(0) & T::kGateMask;
            changed = bits != gateStatus_;
            gateStatus_ = bits;
            received = 1;
            reported = PRP_GATESTATUS;
            return true;
        }
        case kCmdGReport:
            byte(PRP_GATEREPORT, s.gateReport);
            return true;
        case kCmdLabel:
            CTANDUBaseObj::UpdateTextFromArg(PRP_NAME, reported, packet, 1, changed, received,
                                             s.name, 16);
            tellLocator = true;
            return true;
        case kCmdUid:
            longField(PRP_UNITID, offsetof(R, unitId));
            return true;
        case kCmdLvlReportEn:
            byte(PRP_REPORTRATE, s.levelReportEnable);
            return true;
        case kCmdCountry:
            byte(PRP_COUNTRY, s.country);
            return true;
        case kCmdFreqTable:
            byte(PRP_FREQTABLE, s.freqTable);
            return true;
        case kCmdAecRef: {
            // The output number sits in the upper half of the argument, so 0x00030000 gives 3. It
            // is stored without a range check, and its users check it before indexing.
            const auto ref = static_cast<std::uint8_t>(packet.GetArg(0) >> 16);
            changed = ref != s.aecRef;
            s.aecRef = ref;
            received = 1;
            always = T::kAecRefReportAlwaysChanges;
            reported = PRP_AECREF;
            return true;
        }
        case kCmdLogMask:
            word(PRP_LOGMASK, offsetof(R, logMask));
            return true;
        case kCmdTimeLocale: {
            // The unit's zone is compared, never taken: the record stays the PC's choice.
            const bool differs = packet.GetArg(0) != s.daylight ||
                                 static_cast<std::int32_t>(packet.GetArg(1)) !=
                                     FieldAt<std::int32_t>(offsetof(R, timeZone)) ||
                                 packet.GetArgText(2, 32) !=
                                     std::string(s.timeZoneName, strnlen(s.timeZoneName, 32));
            // Because the record is not updated, a differing zone counts as a change in each such
            // report for as long as the difference lasts.
            changed = differs ? 1 : 0;
            received = 1;
            reported = PRP_TIMEZONE;
            return true;
        }
        case kCmdVolume: {
            const float gain =
                static_cast<float>(static_cast<std::int32_t>(packet.GetArg(0))) / 100.0f;
            const int ref = s.aecRef;
            // The gain arrives in hundredths, so -1250 is -12.5. It is applied only if the
            // reference names an existing output with a different gain; otherwise the report just
            // counts as received.
            if (ref >= 1 && ref <= Outputs && outputs_[ref - 1] &&
                outputs_[ref - 1]->GetGainValue() != gain) {
                outputs_[ref - 1]->SetGainFromUnit(gain);
                OnVolumeSourceChanged(ref, GRP_OUTPUT);
                // A model that counts the change raises it once more, without an ordinal.
                if constexpr (T::kVolumeReportRaisesNone) {
                    this->FireDataChanged(PRP_NONE, 0);
                    if constexpr (T::kReportsMarkDirty) this->SetDirty(true);
                }
            }
            received = 1;
            return true;
        }
        case kCmdGMute: {
            std::uint8_t mute = static_cast<std::uint8_t>(packet.GetArgLow(0) & 0xFF);
            // The value 2 is a toggle and is resolved against the record: with the mute on it
            // becomes 0, otherwise 1. Only the record and the aggregate follow; the microphones
            // are not changed here.
            if (mute == 2) mute = s.unitMute != 0 ? 0 : 1;
            changed = mute != s.unitMute;
            s.unitMute = mute;
            this->SetAggregateMute(mute);
            received = 1;
            reported = PRP_MUTE;
            return true;
        }
        case kCmdTm:
            byte(PRP_TELCOMODE, s.telcoMode);
            return true;
        case kCmdRid:
            byte(PRP_RID, s.radioId);
            return true;
        case kCmdControlMode: {
            // This mode comes in the packet's value field rather than in an argument, so the byte
            // helper, which reads argument 0, cannot be used.
            const auto mode = static_cast<std::uint8_t>(packet.GetValue());
            changed = mode != s.tcCtrlMode;
            s.tcCtrlMode = mode;
            received = 1;
            reported = PRP_TCCTRLMODE;
            return true;
        }
        case kCmdRadioEn:
            byte(PRP_RADIOEN, s.radioEnable);
            return true;
        case kCmdRadioStatEn:
            byte(PRP_RADIOSTATEN, s.radioStatsEnable);
            return true;
        case kCmdRadioScanRes:
            // Scan results and the radio statistics below are not compared with the last ones;
            // always makes each report raise an event, even with equal numbers.
            radioScanResult_ = packet.GetArg(0);
            received = 1;
            always = true;
            reported = PRP_RADIOSCANRES;
            return true;
        case kCmdRadioStats:
            // The first argument holds two numbers: the upper half is the link quality and the
            // lower half a signed signal strength, so 0xFFC4 reads as -60.
            linkQuality_ = packet.GetArgHigh(0);
            rssi_ = static_cast<std::int16_t>(packet.GetArgLow(0));
            packetErrors_ = static_cast<std::int32_t>(packet.GetArg(1));
            received = 1;
            always = true;
            reported = PRP_RADIOSTATS;
            return true;
        default:
            return false;
    }
}

#undef UNIT_MODEL
#undef UNIT_MODEL_TEMPLATE
