#include "server/blocks/BlockTexts.h"
#include "server/blocks/TUsbInBlock.h"

using namespace TANDUServeLib;

namespace blocks {

std::vector<PropertySpec> UsbInBlockRows() {
    return {
        TextRow(1, "Name", PRP_NAME, kCmdLabel),
        // A put is a step relative to the unit's gain, not a value to store.
        {.dispid = 3,
         .name = "Gain",
         .field = "Gain",
         .scale = 100,
         .putRule = ValueRule::Range(-200, 200),
         .message = kValueBetweenDoubles,
         .form = MessageForm::Hundreds,
         .ordinal = PRP_GAIN,
         .command = kCmdGain,
         .report = kCmdGain},
        ToggleRow(5, "Mute", PRP_MUTE, kCmdMute),
        ToggleRow(40, "TelcoEnable", PRP_TELCOENABLE, kCmdZte),
        {.dispid = 41, .name = "LastNumber", .field = "LastNumber"},
    };
}

}  // namespace blocks
