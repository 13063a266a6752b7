#include "server/blocks/TANDUUsbOut.h"

#include <cstring>

#include "server/core/kdp/KDPBinPacket.h"

using namespace TANDUServeLib;
using blocks::MessageForm;
using blocks::ValueRule;

namespace {

constexpr std::uint16_t kNom = 84;

}  // namespace

const blocks::PropertyTable& CCOMTANDUUsbOut::Properties() {
    static const blocks::PropertyTable table(
        UsbOutSettingsDescriptor(),
        {
            {.dispid = 1,
             .name = "Name",
             .field = "Name",
             .ordinal = PRP_NAME,
             .command = blocks::kCmdLabel,
             .report = blocks::kCmdLabel},
            // A put is a step relative to the unit's gain, not a value to store.
            {.dispid = 3,
             .name = "Gain",
             .field = "Gain",
             .scale = 100,
             .putRule = ValueRule::Range(-200, 200),
             .message = blocks::kValueBetweenDoubles,
             .form = MessageForm::Hundreds,
             .ordinal = PRP_GAIN,
             .command = blocks::kCmdGain,
             .report = blocks::kCmdGain},
            blocks::ToggleRow(5, "Mute", PRP_MUTE, blocks::kCmdMute),
            // Checked like every on/off member, so the record never holds what its
            // check refuses.
            blocks::ToggleRow(16, "NOM", PRP_NOM, kNom),
        });
    return table;
}

CCOMTANDUUsbOut::CCOMTANDUUsbOut() : TChannelBlock({MT_INPUT, MT_POSTGAIN}) {}

// ---- members of their own ----

HRESULT CCOMTANDUUsbOut::put_Gain(float value) {
    CTreeGuard guard(*this);
    const blocks::PutCheck check =
        Properties().Check(*Properties().ByDispid(3), value, Held(), DeviceType());
    if (!check.accepted) return ReportError(check.message, kRefusedCode);
    // The held gain changes only when the unit reports where the step took it.
    gainStep_ = static_cast<std::int16_t>(check.stored);
    SendProperty(PRP_GAIN);
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUUsbOut::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    SetDefaults();
}

// ---- the base's operations ----

void CCOMTANDUUsbOut::SetDefaults() {
    CTreeGuard guard(*this);
    InitUsbOutSettings(Held(), DeviceType());
}

CCOMTANDUUsbOut::PacketPtr CCOMTANDUUsbOut::NewPropertyPacket(EPropertyOrd ordinal, bool& known) {
    if (ordinal != PRP_GAIN) return TChannelBlock::NewPropertyPacket(ordinal, known);
    PacketPtr packet = kdp::NewKDPCommand(blocks::kCmdGain, 0);
    if (!packet) return packet;
    SetValueWord(*packet, gainStep_);
    // The unit adds the step to the gain it has.
    packet->ClearFlags(kdp::kKdpFlagAbsolute);
    return packet;
}
