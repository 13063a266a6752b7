#pragma once

#include <memory>

namespace pendrel {

// The machine the loaded library works on: while it lives, it is installed as the
// system layer's USB host and audio system. With VANTOREL_USB_WORLD set it is that
// simulated world; otherwise the real machine (udev, hidraw, libusb, ALSA).
class PendrelMachine {
  public:
    virtual ~PendrelMachine() = default;
};

// Installs the machine and hands back what keeps it installed; none when there is no
// machine to install (the library then sees an empty one).
std::unique_ptr<PendrelMachine> InstallMachine();
// The simulated world the environment names; none when it names none or cannot be
// loaded (the error is written to standard error).
std::unique_ptr<PendrelMachine> InstallWorldMachine();

}  // namespace pendrel
