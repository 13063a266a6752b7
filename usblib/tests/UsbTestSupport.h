#pragma once

#include <cstdlib>
#include <optional>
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

// Sets an environment variable for the test's lifetime.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace usblib_test
