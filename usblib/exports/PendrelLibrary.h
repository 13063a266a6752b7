#pragma once

#include <memory>

#include "sim/usb/SimUsbWorld.h"
#include "usblib/tas/CTas1020DeviceClass.h"

namespace pendrel {

// What lives while the library is loaded: the machine it works on and the one
// central device object. Without a real backend, the machine is the simulated world
// that VANTOREL_USB_WORLD names (with its system profile), else an empty one.
class PendrelLibrary {
  public:
    PendrelLibrary();
    ~PendrelLibrary();
    PendrelLibrary(const PendrelLibrary&) = delete;
    PendrelLibrary& operator=(const PendrelLibrary&) = delete;

    tas::CTas1020DeviceClass& devices() { return *devices_; }

    // Made at the first call into the library (the client's first call is the
    // registration, before which nothing is reported) and gone when the library is
    // unloaded or the process ends.
    static PendrelLibrary& instance();

  private:
    std::unique_ptr<sim::usb::SimUsbWorld> world_;
    std::unique_ptr<tas::CTas1020DeviceClass> devices_;
};

}  // namespace pendrel
