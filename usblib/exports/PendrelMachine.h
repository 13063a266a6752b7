#pragma once

#include <memory>

#include "platform/clock/Clock.h"

namespace pendrel {

// The machine the loaded library works on: while it lives, it is installed as the
// system layer's USB host and audio system. With VANTOREL_USB_WORLD set it is that
// simulated world; otherwise the real machine (udev, hidraw, libusb, ALSA).
class PendrelMachine {
  public:
    virtual ~PendrelMachine() = default;
};

// Installs the machine and hands back what keeps it installed; none when there is no
// machine to install (the library then sees an empty one). With
// VANTOREL_USB_WORLD_SKIP_PAUSES=1 (tests) either machine gets a clock whose sleeps
// end at once, installed before the machine is made.
std::unique_ptr<PendrelMachine> InstallMachine();
// The simulated world the environment names, keeping the installed `clock` (if any)
// while it lives; none when it names none or cannot be loaded (the error is written to
// standard error, and the clock is taken off again).
std::unique_ptr<PendrelMachine> InstallWorldMachine(std::unique_ptr<platform::Clock> clock);

}  // namespace pendrel
