#pragma once

#include <vector>

#include "idl/TANDUServeLibProxy.h"

namespace controls {
class LedRectangle;
}

namespace dialogs {

// The gate LED of a microphone's rows: red and lit while muted, green while its gate is
// open, else red and dark.
class MicGateLeds {
  public:
    enum class State { Muted, Open, Closed };

    // Throws ServerError when the server refuses.
    static State Read(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                      const TANDUServeLib::ITANDUMicProxy& mic, std::int16_t channel);
    static void Show(State state, const std::vector<controls::LedRectangle*>& leds);
};

}  // namespace dialogs
