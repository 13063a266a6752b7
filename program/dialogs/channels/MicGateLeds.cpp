/*
 * Works out a microphone's gate state from the server and paints it on a set of LEDs.
 */
#include "program/dialogs/channels/MicGateLeds.h"

#include <QColor>

#include "program/client/ServerError.h"
#include "program/dialogs/controls/LedRectangle.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

MicGateLeds::State MicGateLeds::Read(const ITANDUUnitObjProxy& unit, const ITANDUMicProxy& mic,
                                     std::int16_t channel) {
    EOnOffToggle mute = TGL_OFF;
    check(mic.get_Mute(&mute));
    // Mute wins over the gate, so a muted microphone's gate is not asked for.
    if (mute == TGL_ON) return State::Muted;
    VariantBool open;
    check(unit.get_GateStatus(channel, &open));
    return open.isTrue() ? State::Open : State::Closed;
}

void MicGateLeds::Show(State state, const std::vector<controls::LedRectangle*>& leds) {
    // Muted and closed share red; SetActive below tells them apart, lit against dark.
    const QColor colour = state == State::Open ? QColor(0x00FF00) : QColor(255, 0, 0);
    for (controls::LedRectangle* led : leds) {
        led->SetActiveColor(colour);
        led->SetActive(state != State::Closed);
    }
}

}  // namespace dialogs
