#include "server/blocks/TANDUUsbOut.h"

#include <cstring>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::ValueRule;

const rows::PropertyTable& CCOMTANDUUsbOut::Properties() {
    using D = ITANDUUsbOut::Dispid;
    static const rows::PropertyTable table(
        UsbOutSettingsDescriptor(),
        {
            rows::TextRow(D::Name, "Name", PRP_NAME, kdp::cmd::LABEL),
            // A put is a step relative to the unit's gain, not a value to store.
            {.dispid = D::Gain,
             .name = "Gain",
             .field = "Gain",
             .scale = 100,
             .putRule = ValueRule::Range(-200, 200),
             .message = blocks::kValueBetweenDoubles,
             .form = MessageForm::Hundreds,
             .ordinal = PRP_GAIN,
             .command = kdp::cmd::GAIN,
             .report = kdp::cmd::GAIN},
            rows::ToggleRow(D::Mute, "Mute", PRP_MUTE, kdp::cmd::MUTE),
            // Checked like every on/off member, so the record never holds what its
            // check refuses.
            rows::ToggleRow(D::NOM, "NOM", PRP_NOM, kdp::cmd::NOM),
        });
    return table;
}

CCOMTANDUUsbOut::CCOMTANDUUsbOut() : TChannelMembers({MT_INPUT, MT_POSTGAIN}) {}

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
    return NewGainStepPacket();
}
