#pragma once

#include <memory>

namespace pendrel {

// The machine the loaded library works on: while it lives, it is installed as the
// system layer's USB host and audio system. With VANTOREL_USB_WORLD naming a world it is
// that simulated world; otherwise the real machine (udev, hidraw, libusb, ALSA).
class PendrelMachine {
  public:
    virtual ~PendrelMachine() = default;
};

// Installs the machine and hands back what keeps it installed; none when a world was
// named but its module or its file cannot be loaded (the library then sees an empty
// machine, and standard error says why). The world module is libPendrelWorld.so in
// the library's own folder. With VANTOREL_USB_WORLD_SKIP_PAUSES=1 (tests) either
// machine gets a clock whose sleeps end at once, installed before the machine is made.
std::unique_ptr<PendrelMachine> InstallMachine();

}  // namespace pendrel
