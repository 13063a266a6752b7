/*
 * Builds the property rows that tie the name, gain and mute members to a record field, a command
 * and a property ordinal. The caller's everyReport goes unchanged into each row.
 */
#include "server/blocks/HeadsetRows.h"

#include "server/blocks/BlockTexts.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks {

namespace {}  // namespace

rows::PropertySpec HeadsetToggle(platform::com::DispId dispid, const char* field,
                                 TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command,
                                 bool everyReport) {
    // ToggleRow sets up the whole row first; only the flag is changed afterwards, so a later
    // change to ToggleRow reaches the headset toggles too.
    rows::PropertySpec row = rows::ToggleRow(dispid, field, ordinal, command);
    row.equalReportCounts = everyReport;
    return row;
}

std::vector<rows::PropertySpec> HeadsetRows(bool everyReport) {
    using D = TANDUServeLib::ITANDUChannel::Dispid;
    // The designated initialisers have to follow the order in which PropertySpec declares its
    // members, or the code does not compile. The gain limits are in hundredths: 2000 stands for 20
    // dB.
    return {
        {.dispid = D::Name,
         .name = "Name",
         .field = "Name",
         .ordinal = TANDUServeLib::PRP_NAME,
         .command = kdp::cmd::LABEL,
         .report = kdp::cmd::LABEL,
         .equalReportCounts = everyReport},
        {.dispid = D::Gain,
         .name = "Gain",
         .field = "Gain",
         .scale = 100,
         .putRule = rows::ValueRule::Range(-6500, 2000),
         .message = kValueBetweenDoubles,
         .form = rows::MessageForm::Hundreds,
         .ordinal = TANDUServeLib::PRP_GAIN,
         .command = kdp::cmd::GAIN,
         .report = kdp::cmd::GAIN,
         .equalReportCounts = everyReport},
        HeadsetToggle(D::Mute, "Mute", TANDUServeLib::PRP_MUTE, kdp::cmd::MUTE, everyReport),
    };
}

}  // namespace blocks
