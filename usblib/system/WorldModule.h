#pragma once

#include <cstddef>
#include <optional>

#include "platform/clock/Clock.h"
#include "usblib/system/IAudioEndpoints.h"
#include "usblib/system/IMixer.h"
#include "usblib/system/IUsbHost.h"
#include "usblib/system/WindowSystem.h"
#include "usblib/system/WindowsVersion.h"

namespace sys {

// Names a world file: the library then works on the simulated world it describes,
// made by the world module, instead of the real machine.
inline constexpr const char* kWorldFileVariable = "VANTOREL_USB_WORLD";
// Set to 1 (tests do), the library runs on a clock whose sleeps end at once, on a
// world or on the real machine: the update's fixed pauses of several seconds take no
// real time, while its waits for the devices still get theirs.
inline constexpr const char* kSkipPausesVariable = "VANTOREL_USB_WORLD_SKIP_PAUSES";

// The world module lies beside the library and is loaded only when a world is named,
// so the library that ships carries no simulator.
inline constexpr const char* kWorldModuleFile = "libPendrelWorld.so";
inline constexpr const char* kWorldModuleEntry = "PendrelWorldMake";

// The machine a world module makes. The module has its own copy of the system layer's
// process-wide state, so what the library's copy must see crosses here: the library
// installs the host and audio system, the profile and the broadcast listener in its own.
class IWorldMachine {
  public:
    virtual ~IWorldMachine() = default;
    virtual IUsbHost& host() = 0;
    virtual IAudioEndpoints& endpoints() = 0;
    virtual IMixer& mixer() = 0;
    virtual std::optional<OsProfile> profile() const = 0;
    virtual IBroadcastListener& broadcastListener() = 0;
};

// The module's one export: the world of `worldFile`, whose waits and threads run on
// the library's `clock` (alive until the machine is gone). Null when the file cannot
// be read or is refused; `error` then holds why (cut to `errorSize`, terminated).
using WorldModuleMake = IWorldMachine* (*)(const char* worldFile, platform::Clock* clock,
                                           char* error, std::size_t errorSize);

}  // namespace sys
