/*
 * Keeps one equaliser node as a settings record plus a bypass flag, and exchanges both with a
 * hardware unit. Puts and SetAll check a value, store it in hundredths where it has decimals, and
 * go through SendProperty, which picks a FILTER or FILSEL packet; SendPacket then stamps the node
 * on it. HandlePacket takes the unit's reports back into the same state. The owner has to set node
 * and group first, since they decide the address and the accepted ranges. Methods that hold the
 * tree guard call others that take it again, so the guard must allow nesting.
 */
#include "server/blocks/TANDUFilter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;
using rows::FieldSpec;
using rows::MessageForm;
using rows::PropertySpec;
using rows::Rounding;
using rows::ValueRule;

namespace {

constexpr std::uint8_t kAllNodes = 255;

// The member's own gain range by filter type, in hundredths (any for other types).
ValueRule GainRangeForType(std::int64_t type) {
    // Limits are in stored units: under type 8 a gain of 7.0 scales to 700 and falls below 1200,
    // while under type 4 it lies inside -1500 to 1500.
    switch (type) {
        case 4:
        case 5:
            return ValueRule::Range(-1500, 1500);
        case 6:
            return ValueRule::Range(-8000, 1500);
        case 8:
        case 9:
        case 10:
            return ValueRule::Range(1200, 2400);
        default:
            return ValueRule::Any();
    }
}

// Indexed by the type number, so the order must follow the numbers and the last index must equal
// kLastFilterType.
constexpr const char* kFilterTypeNames[] = {
    "FT_NONE",        "FT_ALLPASS",      "FT_LOWPASS",        "FT_HIGHPASS",
    "FT_LOWSHELVING", "FT_HIGHSHELVING", "FT_PARAMETRICEQ",   "FT_CDHORN",
    "FT_BESSEL",      "FT_BUTTERWORTH",  "FT_LINKWITZ_RILEY", "FT_NOTCH"};
constexpr std::int64_t kLastFilterType = 11;

// SetAll's refusal of a type: the types the owner takes by name, runs of three or
// more as "A to B" (all of them: "FiltType must be FT_NONE to FT_NOTCH").
std::string FilterTypeRefusal(const ValueRule& owner) {
    // An owner accepting 0, 1, 2, 4 and 5 gives three parts: "FT_NONE to FT_LOWPASS",
    // "FT_LOWSHELVING" and "FT_HIGHSHELVING".
    std::vector<std::string> parts;
    for (std::int64_t first = 0; first <= kLastFilterType;) {
        if (!owner.Accepts(first)) {
            ++first;
            continue;
        }
        // Extends the run while the next type is accepted; the bound is tested first, so last
        // never passes the end of the name table.
        std::int64_t last = first;
        while (last < kLastFilterType && owner.Accepts(last + 1)) ++last;
        if (last - first >= 2) {
            parts.push_back(std::string(kFilterTypeNames[first]) + " to " + kFilterTypeNames[last]);
        } else {
            for (std::int64_t type = first; type <= last; ++type)
                parts.push_back(kFilterTypeNames[type]);
        }
        // The type after the run is either refused or past the end, so no type is listed twice.
        first = last + 1;
    }
    return "FiltType must be " + rows::ListOfValues(parts);
}

}  // namespace

const rows::PropertyTable& CCOMTANDUFilter::Properties() {
    using D = ITANDUFilter::Dispid;
    // Built on the first call and shared by all filters. With scale 100 a frequency of 1000.5 is
    // held as 100050, and the limit 2000000 stands for 20000.00. GainSlope has no putRule because
    // its range depends on the held type; put_GainSlope supplies it for each call.
    static const rows::PropertyTable table(FilterSettingsDescriptor(),
                                           {
                                               {.dispid = D::Type,
                                                .name = "Type",
                                                .field = "Type",
                                                .putRule = ValueRule::Range(0, 11),
                                                .message = blocks::kValueBetweenIntegers,
                                                .ordinal = PRP_TYPE},
                                               {.dispid = D::Frequency,
                                                .name = "Frequency",
                                                .field = "Frequency",
                                                .scale = 100,
                                                .putRule = ValueRule::Range(0, 2000000),
                                                .message = blocks::kValueBetweenDoubles,
                                                .form = MessageForm::Hundreds,
                                                .ordinal = PRP_FREQUENCY},
                                               {.dispid = D::GainSlope,
                                                .name = "GainSlope",
                                                .field = "GainSlope",
                                                .scale = 100,
                                                .message = blocks::kValueBetweenDoubles,
                                                .form = MessageForm::Hundreds,
                                                .ordinal = PRP_GAINSLOPE},
                                               {.dispid = D::Bandwidth,
                                                .name = "Bandwidth",
                                                .field = "Bandwidth",
                                                .scale = 100,
                                                .putRule = ValueRule::Range(0, 500),
                                                .message = blocks::kValueBetweenDoubles,
                                                .form = MessageForm::Hundreds,
                                                .ordinal = PRP_BANDWIDTH},
                                           });
    return table;
}

// Picks the set of type rules that SetAll reads through RuleFor. An owner group other than these
// two, including the initial 0, gives 0.
std::uint8_t CCOMTANDUFilter::DeviceType() {
    return ownerGroup_ == blocks::kGroupMics || ownerGroup_ == blocks::kGroupProcessing
               ? static_cast<std::uint8_t>(ownerGroup_)
               : 0;
}

// ---- ITANDUFilter ----

HRESULT CCOMTANDUFilter::get_Node(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(Node());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUFilter::put_Type(EFilterType value) {
    CTreeGuard guard(*this);
    // The guard spans the put and the bypass change, so another thread holding it cannot see the
    // new type with the old flag. A refused put leaves the flag alone.
    const HRESULT result = PutRow(ITANDUFilter::Dispid::Type, static_cast<double>(value));
    if (result == platform::com::S_OK && Field("Type") == 0) bypass_ = 0;
    return result;
}

HRESULT CCOMTANDUFilter::put_GainSlope(float value) {
    CTreeGuard guard(*this);
    // The range comes from the type held at this moment, so a caller changing both sets the type
    // first: 20.0 is 2000, inside the range for type 8 but above the 1500 of type 6.
    return PutRow(ITANDUFilter::Dispid::GainSlope, value, GainRangeForType(Field("Type")));
}

HRESULT CCOMTANDUFilter::get_Bypass(EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<EOnOffToggle>(Bypass());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUFilter::put_Bypass(EOnOffToggle value) {
    const auto raw = static_cast<std::int64_t>(value);
    // Needs no state, so it is tested before locking. Resolving a toggle does need the current
    // bypass_, and doing that under the guard keeps two toggles from starting at the same value.
    if (raw < 0 || raw > 2) return ReportError(rows::kOffToToggle, kRefusedCode);
    CTreeGuard guard(*this);
    // Sent whether or not it changed: the unit is told again.
    SetBypassLocked(static_cast<std::uint8_t>(rows::ResolveToggle(raw, bypass_)));
    SetDirty(true);
    SendProperty(PRP_BYPASS);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUFilter::SetAll(EFilterType type, float frequency, float gainSlope,
                                float bandwidth) {
    CTreeGuard guard(*this);
    // The results of Find are used without a null check, so these four names must exist in the
    // record descriptor.
    const FieldSpec& typeField = *Record().Find("Type");
    const FieldSpec& frequencyField = *Record().Find("Frequency");
    const FieldSpec& gainField = *Record().Find("GainSlope");
    const FieldSpec& bandwidthField = *Record().Find("Bandwidth");
    // Every value is checked in its own units, then against the record, before any
    // is scaled and stored.
    // The record's ranges are narrower than the member's own tests; the texts name
    // what both take.
    const auto typeValue = static_cast<std::int64_t>(type);
    const ValueRule& typeRule = typeField.RuleFor(DeviceType());
    if (typeValue < 0 || typeValue > kLastFilterType || !typeRule.Accepts(typeValue))
        return ReportError(FilterTypeRefusal(typeRule), kRefusedCode);
    std::int64_t frequencyValue = 0;
    // Written as a negated in-range test so that NaN is refused too: every comparison with NaN is
    // false.
    if (!(frequency >= 0.0f && frequency <= 20000.0f) ||
        !rows::ScaleValue(frequency, 100, Rounding::AddHalf, frequencyValue) ||
        !frequencyField.valid.Accepts(frequencyValue))
        return ReportError(blocks::kFrequencyTaken, kRefusedCode);
    std::int64_t gainValue = 0;
    // These bounds span all the ranges of GainRangeForType, -80.00 to 24.00; the narrower range of
    // the given type is not applied here.
    if (!(gainSlope >= -80.0f && gainSlope <= 24.0f) ||
        !rows::ScaleValue(gainSlope, 100, Rounding::HalfAwayFromZero, gainValue) ||
        !gainField.valid.Accepts(gainValue))
        return ReportError(blocks::kGainSlopeTaken, kRefusedCode);
    std::int64_t bandwidthValue = 0;
    // Bandwidth has no test in its own units; the scaled value is held against the record's rule,
    // and the refusal text is drawn from both that rule and the row's.
    if (!rows::ScaleValue(bandwidth, 100, Rounding::HalfAwayFromZero, bandwidthValue) ||
        !bandwidthField.valid.Accepts(bandwidthValue)) {
        const PropertySpec& row = *Properties().ByDispid(ITANDUFilter::Dispid::Bandwidth);
        return ReportError(rows::AllowedText(row, {&row.putRule, &bandwidthField.valid}),
                           kRefusedCode);
    }
    bool changed = false;
    // Writes straight into the record without the row checks, so it may run only after all four
    // values have passed. Equal values leave changed as it is.
    auto store = [&](const FieldSpec& field, std::int64_t value) {
        if (rows::RecordCodec::Read(field, Held()) == value) return;
        rows::RecordCodec::Write(field, Held(), value);
        changed = true;
    };
    store(typeField, typeValue);
    if (typeValue == 0) bypass_ = 0;
    store(frequencyField, frequencyValue);
    store(gainField, gainValue);
    store(bandwidthField, bandwidthValue);
    if (changed) {
        SetDirty(true);
        // One send is enough: PRP_TYPE leads to a FILTER packet, which carries frequency, gain and
        // bandwidth along with any type but 0. A call that changes no field sends nothing, unlike
        // put_Bypass.
        SendProperty(PRP_TYPE);
    }
    return platform::com::S_OK;
}

// ---- what the owner calls ----

void CCOMTANDUFilter::SetNode(int node) {
    CTreeGuard guard(*this);
    // Stamped on outgoing packets and compared with incoming ones; it also selects the values in
    // SetModeDefaults.
    node_ = node;
}

int CCOMTANDUFilter::Node() {
    CTreeGuard guard(*this);
    return node_;
}

void CCOMTANDUFilter::SetOwnerGroup(std::uint32_t group) {
    CTreeGuard guard(*this);
    ownerGroup_ = group;
}

std::uint8_t CCOMTANDUFilter::Bypass() {
    CTreeGuard guard(*this);
    return bypass_;
}

void CCOMTANDUFilter::GetPacketRecord(std::uint8_t* out) {
    if (out == nullptr) return;
    CTreeGuard guard(*this);
    // The caller's buffer must hold kFilterSettingsSize bytes. The swap is done on the copy, so
    // the held record stays in host order.
    std::memcpy(out, Held(), kFilterSettingsSize);
    SwapFilterSettings(out);
}

void CCOMTANDUFilter::SetFromRecord(const std::uint8_t* record) {
    if (record == nullptr) return;
    CTreeGuard guard(*this);
    // Validity depends on ownerGroup_, so the group must be set before records are fed in.
    if (!IsValidFilterSettings(record, ownerGroup_)) return;
    if (Codec().Equal(record, Held())) return;
    std::memcpy(Held(), record, kFilterSettingsSize);
    // The flag follows the record's Enabled inversely: Enabled 1 gives bypass 0. Only an event is
    // raised afterwards; nothing is sent back to the unit.
    bypass_ = Field("Enabled") != 0 ? 0 : 1;
    FireDataChanged(PRP_ALL, 0);
}

void CCOMTANDUFilter::EnableModeDefaults(bool flag) {
    CTreeGuard guard(*this);
    // Changes no settings by itself; the values are applied when SetDefaults or SetModeDefaults
    // next runs.
    modeDefaults_ = flag ? 1 : 0;
}

void CCOMTANDUFilter::SetModeDefaults() {
    CTreeGuard guard(*this);
    if (modeDefaults_ == 0) return;
    // Stored in hundredths: node 1 gets 128.00, gain 6.00 and bandwidth 3.30; node 2 gets 7062.00,
    // -11.00 and 5.00. Other nodes return early and keep what they hold.
    if (node_ == 1) {
        SetField("Frequency", 12800);
        SetField("GainSlope", 600);
        SetField("Bandwidth", 330);
    } else if (node_ == 2) {
        SetField("Frequency", 706200);
        SetField("GainSlope", -1100);
        SetField("Bandwidth", 500);
    } else {
        return;
    }
    SetField("Type", 6);
    // In use: Bypass off, and the record's Enabled its inverse as everywhere else.
    SetBypassLocked(0);
}

// The caller must hold the guard. It writes flag and Enabled together but neither sends nor raises
// an event.
void CCOMTANDUFilter::SetBypassLocked(std::uint8_t bypass) {
    bypass_ = bypass;
    SetField("Enabled", bypass == 0 ? 1 : 0);
}

// ---- the base's operations ----

void CCOMTANDUFilter::SetDefaults() {
    CTreeGuard guard(*this);
    // The general defaults come first, because the mode defaults overwrite some of the same
    // fields.
    InitFilterSettings(Held());
    bypass_ = 0;
    SetModeDefaults();
}

std::int32_t CCOMTANDUFilter::SerializeExtra(int operation, int mode, std::uint8_t*& cursor,
                                             std::int32_t& remaining) {
    const std::int32_t size = StreamByte(operation, mode, cursor, remaining, bypass_);
    // A negative result from StreamByte is reported as no extra bytes rather than passed on as a
    // size.
    return size < 0 ? 0 : size;
}

void CCOMTANDUFilter::RequestFromUnit(int ordinal) {
    if (ordinal != PRP_FILTER) return;
    PacketPtr packet = kdp::NewKDPRequest(kdp::cmd::FILTER);
    if (!packet) return;
    packet->SetSource(PacketSource());
    // Quality turns pending only if the packet was accepted for sending; a FILTER report in
    // HandlePacket makes it current again.
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

CCOMTANDUFilter::PacketPtr CCOMTANDUFilter::NewFiltSelPacket() {
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::FILSEL, 0);
    if (!packet) return packet;
    // The unit is told "in use", the inverse of bypass: bypass_ 1 sends 0. The high part of the
    // value is left for SendPacket to fill with the node.
    packet->SetValueLow(bypass_ == 1 ? 0 : 1);
    packet->SetSource(PacketSource());
    return packet;
}

CCOMTANDUFilter::PacketPtr CCOMTANDUFilter::NewFilterPacket() {
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::FILTER, 0);
    if (!packet) return packet;
    const std::int64_t type = Field("Type");
    packet->SetValueLow(static_cast<int>(type));
    // Type 0 goes out without arguments. Otherwise gain and bandwidth share argument 2: -1100
    // becomes 0xFBB4 in the high half and 500 becomes 0x01F4 in the low half.
    if (type != 0) {
        packet->SetArg(1, static_cast<std::uint32_t>(Field("Frequency")));
        packet->SetArgHigh(2, static_cast<std::uint16_t>(Field("GainSlope")));
        packet->SetArgLow(2, static_cast<std::uint16_t>(Field("Bandwidth")));
    }
    packet->SetSource(PacketSource());
    return packet;
}

void CCOMTANDUFilter::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    switch (ordinal) {
        case PRP_BYPASS:
            SendPacket(NewFiltSelPacket(), 2);
            break;
        case PRP_TYPE:
        case PRP_FREQUENCY:
        case PRP_GAINSLOPE:
        case PRP_BANDWIDTH:
            SendPacket(NewFilterPacket(), 2);
            break;
        case PRP_ALL:
            // Sends both packets, as neither carries the other's state. Pending-up quality depends
            // on the FILTER send alone. A packet that could not be created is refused by
            // SendPacket as null.
            SendPacket(NewFiltSelPacket(), 2);
            if (SendPacket(NewFilterPacket(), 2)) SetQuality(QUALITY_PENDING_UP, 1);
            break;
        default:
            break;
    }
}

bool CCOMTANDUFilter::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // The builders leave the node out, so a packet sent past this override would lack its address.
    packet->SetValueHigh(node_);
    return CTANDUBaseObj::SendPacket(packet, priority);
}

std::int32_t CCOMTANDUFilter::PrioritizePending(int reserved1, int reserved2, int group,
                                                int channel, int, int mark) {
    CTreeGuard guard(*this);
    // The caller's sub-key is ignored and node_ put in its place, matching the node stamped on
    // sent packets.
    return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, group, channel, node_, mark);
}

bool CCOMTANDUFilter::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    const std::uint8_t node = packet->GetValueHigh();
    const std::uint16_t command = packet->GetCommand();
    if ((node != node_ && node != kAllNodes) ||
        (command != kdp::cmd::FILTER && command != kdp::cmd::FILSEL))
        return HandlePacketChildren(packet);
    if (command == kdp::cmd::FILTER) {
        // A report the record check refuses for the owner is left out whole, so the held
        // filter stays one that a document or the unit takes back.
        std::vector<std::uint8_t> held = RecordBytes();
        bool changed = false;
        // Fields are written one at a time, so the record may be invalid in between; the bytes
        // copied beforehand let KeepValidAfterReport judge the finished result against the old
        // state.
        auto take = [&](const char* name, std::int64_t value) {
            if (Field(name) == value) return;
            SetField(name, value);
            changed = true;
        };
        take("Type", packet->GetValueLow());
        take("Frequency", packet->GetArg(1));
        // The cast restores the sign: 0xFBB4 reads as -1100, where the unsigned value would be
        // 64436.
        take("GainSlope", static_cast<std::int16_t>(packet->GetArgHigh(2)));
        take("Bandwidth", packet->GetArgLow(2));
        if (changed && !KeepValidAfterReport(held)) changed = false;
        // An answer has arrived even if it changed nothing or was refused, so quality becomes
        // current in each case; the event and dirty mark need a change that was kept.
        SetQuality(QUALITY_CURRENT, 1);
        if (changed) {
            FireDataChanged(PRP_ALL, 0);
            SetDirty(true);
        }
    } else {
        const std::uint8_t reported = packet->GetValueLow();
        // The unit reports "in use"; Bypass is its inverse.
        if (reported != (bypass_ == 0 ? 1 : 0)) {
            bypass_ = reported == 0 ? 1 : 0;
            FireDataChanged(PRP_BYPASS, 0);
            SetDirty(true);
        }
    }
    // Never taken: the owner offers the packet to its next filter as well.
    return false;
}
