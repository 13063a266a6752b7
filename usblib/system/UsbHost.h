#pragma once

#include "usblib/system/IUsbHost.h"
#include "usblib/system/Installed.h"

namespace sys {

// The process-wide USB host the library works on. Until one is installed it is an
// empty machine (no controllers, nothing to open), so the library loads and finds
// nothing rather than failing.
class UsbHost {
  public:
    static IUsbHost& current();
    // Installs `host` (owned by the caller, alive while installed); nullptr restores
    // the empty machine.
    static void install(IUsbHost* host);
};

using ScopedUsbHost = ScopedInstall<IUsbHost, &UsbHost::install>;

}  // namespace sys
