/*
 * Builds the rows that tie each shared member's dispatch id to its record field and, where it has
 * them, to its ordinal and its send and report commands.
 */
#include "server/blocks/BlockTexts.h"
#include "server/blocks/TUsbInBlock.h"
#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;

namespace blocks {

template <class I>
std::vector<rows::PropertySpec> UsbInBlockRows() {
    using D = typename I::Dispid;
    // With a scale of 100, a gain step of 1.5 is checked as 150 against -200 to 200.
    return {
        rows::TextRow(D::Name, "Name", PRP_NAME, kdp::cmd::LABEL),
        // A put is a step relative to the unit's gain, not a value to store.
        {.dispid = D::Gain,
         .name = "Gain",
         .field = "Gain",
         .scale = 100,
         .putRule = rows::ValueRule::Range(-200, 200),
         .message = kValueBetweenDoubles,
         .form = rows::MessageForm::Hundreds,
         .ordinal = PRP_GAIN,
         .command = kdp::cmd::GAIN,
         .report = kdp::cmd::GAIN},
        rows::ToggleRow(D::Mute, "Mute", PRP_MUTE, kdp::cmd::MUTE),
        rows::ToggleRow(D::TelcoEnable, "TelcoEnable", PRP_TELCOENABLE, kdp::cmd::ZTE),
        {.dispid = D::LastNumber, .name = "LastNumber", .field = "LastNumber"},
    };
}

// The template body is visible only here, so another interface needs its own instantiation or its
// users fail to link.
template std::vector<rows::PropertySpec> UsbInBlockRows<ITANDUUsbIn>();
template std::vector<rows::PropertySpec> UsbInBlockRows<ITANDUNimbraUsbIn>();

}  // namespace blocks
