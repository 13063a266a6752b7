/*
 * Describes the line's transmit side through a property table and leaves puts, packets and reports
 * to the channel base classes, which look members up in that table. The unit assigns the channel,
 * which also resets the record; channel and group then address the block's packets.
 */
#include "server/blocks/TANDUTelcoTx.h"

#include <cstring>

#include "server/blocks/TelcoTexts.h"
#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;
using rows::MessageForm;
using rows::PropertySpec;
using rows::ValueRule;

const rows::PropertyTable& CCOMTANDUTelcoTx::Properties() {
    using D = ITANDUTelcoTx::Dispid;
    // Built once, on the first call, and shared by the blocks of this class. Gain is held in
    // hundredths: a put of -12.5 is checked as -1250 against -6500 to 2000.
    static const rows::PropertyTable table(
        TelcoTxSettingsDescriptor(),
        {
            rows::TextRow(D::Name, "Name", PRP_NAME, kdp::cmd::LABEL),
            // The member's own range; the record's range for the model holds as well.
            {.dispid = D::Gain,
             .name = "Gain",
             .field = "Gain",
             .scale = 100,
             .putRule = ValueRule::Range(-6500, 2000),
             .message = blocks::kValueBetweenDoubles,
             .form = MessageForm::Hundreds,
             .ordinal = PRP_GAIN,
             .command = kdp::cmd::GAIN,
             .report = kdp::cmd::GAIN,
             .directEvent = true},
            // On/off as the unit's command has it: 2 toggles, more is refused.
            {.dispid = D::NOM,
             .name = "NOM",
             .field = "NOM",
             .message = blocks::kValueBetweenIntegers,
             .form = MessageForm::Integers,
             .toggle = true,
             .ordinal = PRP_NOM,
             .command = kdp::cmd::NOM,
             .report = kdp::cmd::NOM},
            rows::ToggleRow(D::Mute, "Mute", PRP_MUTE, kdp::cmd::MUTE),
        });
    return table;
}

CCOMTANDUTelcoTx::CCOMTANDUTelcoTx() : TChannelMembers({MT_INPUT, MT_POSTGAIN}) {}

// ---- what the unit calls ----

void CCOMTANDUTelcoTx::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    // The settings start over with the channel; nothing is sent or raised from here.
    InitTelcoTxSettings(Held());
}

// ---- the base's operations ----

void CCOMTANDUTelcoTx::SetDefaults() {
    CTreeGuard guard(*this);
    InitTelcoTxSettings(Held());
}
