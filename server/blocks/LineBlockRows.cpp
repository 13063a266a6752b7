#include "server/blocks/BlockTexts.h"
#include "server/blocks/TLineBlock.h"

using namespace TANDUServeLib;

namespace blocks {

std::vector<PropertySpec> LineBlockRows() {
    auto band = [](platform::com::DispId dispid, const char* field) {
        return PropertySpec{.dispid = dispid, .name = field, .field = field, .scale = 100};
    };
    return {
        TextRow(1, "Name", PRP_NAME, kCmdLabel),
        // The member's own range; the record's range for the model holds as well.
        {.dispid = 3,
         .name = "Gain",
         .field = "Gain",
         .scale = 100,
         .putRule = ValueRule::Range(-6500, 2000),
         .message = kValueBetweenDoubles,
         .form = MessageForm::Hundreds,
         .ordinal = PRP_GAIN,
         .command = kCmdGain,
         .report = kCmdGain,
         .directEvent = true},
        ToggleRow(5, "Mute", PRP_MUTE, kCmdMute),
        TextRow(6, "Manufacturer", PRP_MANUFACTURER, 81),
        TextRow(7, "Model", PRP_MODEL, 82),
        {.dispid = 10,
         .name = "DeviceType",
         .field = "DeviceType",
         .message = kValueBetweenIntegers,
         .form = MessageForm::Integers,
         .ordinal = PRP_DEVICETYPE,
         .command = 85,
         .report = 85},
        ToggleRow(11, "EQSel", PRP_EQSEL, 74),
        band(12, "EQHigh"),
        band(13, "EQMid"),
        band(14, "EQLow"),
    };
}

}  // namespace blocks
