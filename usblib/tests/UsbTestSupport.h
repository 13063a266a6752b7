#pragma once

#include <string>
#include <string_view>

#include "sim/usb/SimUsbWorld.h"
#include "usblib/pnp/ClassId.h"
#include "usblib/pnp/DevicePath.h"
#include "usblib/system/SystemLibrary.h"
#include "usblib/system/UsbHost.h"

namespace usblib_test {

// The first present interface of a class whose path contains `part`.
inline std::string interfacePath(sim::usb::SimUsbWorld& world, std::string_view classText,
                                 std::string_view part = "") {
    for (const std::string& path : world.presentInterfaces(pnp::ClassIdFromText(classText)))
        if (pnp::ContainsNoCase(path, part)) return pnp::UpperPath(path);
    return {};
}

// A binding of the system libraries of the test's own, so the uses a test counts in
// and out never free the process-wide one for the tests after it. It holds a use of
// HID.DLL and WINMM.DLL as the library's central object does.
class OwnSystemBinding {
  public:
    OwnSystemBinding() : binding_(sys::CompleteLibraryLoader()), scoped_(binding_) {
        binding_.hid().acquire();
        binding_.winMm().acquire();
    }
    sys::SystemBinding& binding() { return binding_; }

  private:
    sys::SystemBinding binding_;
    sys::ScopedSystemBinding scoped_;
};

}  // namespace usblib_test
