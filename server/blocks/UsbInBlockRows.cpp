#include "server/blocks/BlockTexts.h"
#include "server/blocks/TUsbInBlock.h"

using namespace TANDUServeLib;

namespace blocks {

std::vector<PropertySpec> UsbInBlockRows() {
    auto toggle = [](platform::com::DispId dispid, const char* field, EPropertyOrd ordinal,
                     std::uint16_t command) {
        return PropertySpec{.dispid = dispid,
                            .name = field,
                            .field = field,
                            .message = kOffToToggle,
                            .form = MessageForm::Fixed,
                            .toggle = true,
                            .ordinal = ordinal,
                            .command = command,
                            .report = command};
    };
    return {
        {.dispid = 1,
         .name = "Name",
         .field = "Name",
         .ordinal = PRP_NAME,
         .command = kCmdLabel,
         .report = kCmdLabel},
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
        toggle(5, "Mute", PRP_MUTE, kCmdMute),
        toggle(40, "TelcoEnable", PRP_TELCOENABLE, kCmdZte),
        {.dispid = 41, .name = "LastNumber", .field = "LastNumber"},
    };
}

}  // namespace blocks
