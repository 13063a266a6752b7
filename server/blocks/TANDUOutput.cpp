/*
 * Builds the property table of an output and decides where its gain goes. On an ordinary output a
 * put runs through the shared row code, and the parent unit hears of it when the stored value
 * changed; the unit's own value comes back through SetGainFromUnit, which announces but sends
 * nothing. On the loudspeaker the value lands in gainStep_ instead, and SendProperty turns it into
 * a relative command.
 */
#include "server/blocks/TANDUOutput.h"

#include <cstring>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::PropertySpec;

const rows::PropertyTable& CCOMTANDUOutput::Properties() {
    static const rows::PropertyTable table(OutputSettingsDescriptor(), [] {
        std::vector<PropertySpec> rows = blocks::LineBlockRows<ITANDUOutput>();
        // The unit reports every gain it takes, also an unchanged one (volume tracking).
        for (PropertySpec& row : rows)
            if (row.ordinal == PRP_GAIN) row.equalReportCounts = true;
        // On/off as the unit's command has it: 2 toggles, more is refused.
        rows.push_back({.dispid = ITANDUOutput::Dispid::NOM,
                        .name = "NOM",
                        .field = "NOM",
                        .message = blocks::kValueBetweenIntegers,
                        .form = MessageForm::Integers,
                        .toggle = true,
                        .ordinal = PRP_NOM,
                        .command = kdp::cmd::NOM,
                        .report = kdp::cmd::NOM});
        return rows;
    }());
    return table;
}

HRESULT CCOMTANDUOutput::put_Gain(float value) {
    CTreeGuard guard(*this);
    if (IsNimbraSpeaker()) {
        std::int64_t step = 0;
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. A value of 1.5 becomes step 150.
        if (!(value >= -2.0f && value <= 2.0f) ||
            !rows::ScaleValue(value, 100, rows::Rounding::HalfAwayFromZero, step))
            return ReportError(
                rows::RefusalText(*Properties().ByDispid(ITANDUOutput::Dispid::Gain), -200, 200),
                kRefusedCode);
        // Must be set before SendProperty, which takes the step from this member and not from the
        // record.
        gainStep_ = static_cast<std::int16_t>(step);
        SendProperty(PRP_GAIN);
        return platform::com::S_OK;
    }
    // Compared in stored hundredths, so a put that leaves the field as it was does not reach the
    // unit.
    const std::int64_t before = Field("Gain");
    const HRESULT result = PutRow(ITANDUOutput::Dispid::Gain, value);
    if (result != platform::com::S_OK || Field("Gain") == before) return result;
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnOutputGainChanged(channel_, static_cast<float>(Field("Gain")) / 100.0f);
    return result;
}

bool CCOMTANDUOutput::SetGainFromUnit(float gain) {
    CTreeGuard guard(*this);
    std::int64_t value = 0;
    if (!rows::ScaleValue(gain, 100, rows::Rounding::HalfAwayFromZero, value) ||
        value < INT16_MIN || value > INT16_MAX)
        return false;
    if (Field("Gain") == value) return false;
    // Copied before the field is written, because KeepValidAfterReport is handed the bytes from
    // before the change.
    std::vector<std::uint8_t> held = RecordBytes();
    SetField("Gain", value);
    // A gain the record refuses on this model is not taken.
    if (!KeepValidAfterReport(held)) return false;
    FireDataChanged(PRP_GAIN, 1);
    return true;
}

float CCOMTANDUOutput::GetGainValue() {
    CTreeGuard guard(*this);
    return static_cast<float>(Field("Gain")) / 100.0f;
}

std::int16_t CCOMTANDUOutput::GainStep() {
    CTreeGuard guard(*this);
    return gainStep_;
}

void CCOMTANDUOutput::SetDefaults() {
    CTreeGuard guard(*this);
    std::memset(Held(), 0, kSize);
    if (channel_ > 0) SetChannel(channel_);
    InitOutputSettings(Held(), DeviceType(), channel_);
}

void CCOMTANDUOutput::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    if (ordinal == PRP_GAIN && IsNimbraSpeaker()) {
        PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::GAIN, 0);
        if (!packet) return;
        // The cast keeps the sign as two's complement: a step of -150 travels as 65386.
        packet->SetAddress(0, kGroup, static_cast<std::uint16_t>(gainStep_));
        // Without the absolute flag the unit takes the value as a step.
        packet->ClearFlags(kdp::kKdpFlagAbsolute);
        packet->SetSource(PacketSource());
        SendPacket(packet, 2);
        return;
    }
    TLineBlock::SendProperty(ordinal);
}
