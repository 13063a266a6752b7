#pragma once

#include <memory>

namespace sys::linux_host {

// The machine a library on Linux works on without a simulated world: the USB host on
// udev, sysfs, hidraw and libusb, and the sound cards' mixers as audio endpoints.
// While it lives it is installed as the system layer's USB host and audio system.
class RealMachine {
  public:
    RealMachine();
    ~RealMachine();
    RealMachine(const RealMachine&) = delete;
    RealMachine& operator=(const RealMachine&) = delete;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace sys::linux_host
