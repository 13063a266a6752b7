/*
 * Lists the properties that line inputs and outputs have in common, as one table written once for
 * both interfaces. The interface type supplies only the dispatch ids; field names, commands and
 * ordinals are the same for either.
 */
#include "server/blocks/BlockTexts.h"
#include "server/blocks/TLineBlock.h"
#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;

namespace blocks {

template <class I>
std::vector<rows::PropertySpec> LineBlockRows() {
    using D = typename I::Dispid;
    // The equaliser bands carry no command, report or ordinal in their rows, unlike the gain and
    // device type rows. The scale of 100 matches a record in hundredths, where the limit of 1200
    // means 12.
    auto band = [](platform::com::DispId dispid, const char* field) {
        return rows::PropertySpec{.dispid = dispid, .name = field, .field = field, .scale = 100};
    };
    return {
        rows::TextRow(D::Name, "Name", PRP_NAME, kdp::cmd::LABEL),
        // The member's own range; the record's range for the model holds as well.
        {.dispid = D::Gain,
         .name = "Gain",
         .field = "Gain",
         .scale = 100,
         .putRule = rows::ValueRule::Range(-6500, 2000),
         .message = kValueBetweenDoubles,
         .form = rows::MessageForm::Hundreds,
         .ordinal = PRP_GAIN,
         .command = kdp::cmd::GAIN,
         .report = kdp::cmd::GAIN,
         .directEvent = true},
        rows::ToggleRow(D::Mute, "Mute", PRP_MUTE, kdp::cmd::MUTE),
        rows::TextRow(D::Manufacturer, "Manufacturer", PRP_MANUFACTURER, kdp::cmd::MANUFACTURER),
        rows::TextRow(D::Model, "Model", PRP_MODEL, kdp::cmd::DEVICE),
        {.dispid = D::DeviceType,
         .name = "DeviceType",
         .field = "DeviceType",
         .message = kValueBetweenIntegers,
         .form = rows::MessageForm::Integers,
         .ordinal = PRP_DEVICETYPE,
         .command = kdp::cmd::DEVICETYPE,
         .report = kdp::cmd::DEVICETYPE},
        rows::ToggleRow(D::EQSel, "EQSel", PRP_EQSEL, kdp::cmd::EQSEL),
        band(D::EQHigh, "EQHigh"),
        band(D::EQMid, "EQMid"),
        band(D::EQLow, "EQLow"),
    };
}

// The template's body is in this source file, so each interface that uses it has to be
// instantiated here; otherwise its callers fail to link.
template std::vector<rows::PropertySpec> LineBlockRows<ITANDUInput>();
template std::vector<rows::PropertySpec> LineBlockRows<ITANDUOutput>();

}  // namespace blocks
