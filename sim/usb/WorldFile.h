#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/usb/SimUsbWorld.h"
#include "usblib/system/WindowsVersion.h"
#include "usblib/system/WorldModule.h"

namespace sim::usb {

using sys::kSkipPausesVariable;
using sys::kWorldFileVariable;

// A described world, one line per thing, in the order they are plugged:
//
//   # a comment
//   os 6.x                      (or xp, 2000)
//   controller ports=4
//   hub at=0.3 ports=4
//   speakerphone at=0.3.2 product=0x0003 bcd=0x0106 name="Talvo 60" mode=runtime
//                replug-when-asked=yes functional-length=7 dfu-error-at-block=2
//                download-block-ms=50
//   device at=0.1 vendor=0x046D product=0xC52B name="Receiver"
//
// Addresses are the controller's index and the port numbers below it.
struct WorldDescription {
    struct Controller {
        std::uint32_t ports = 4;
    };
    struct Hub {
        PortAddress at;
        std::uint32_t ports = 4;
        std::uint16_t vendor = 0x0424;
        std::uint16_t product = 0x2514;
    };
    struct Device {
        PortAddress at;
        SimDevice face;
    };
    struct Speakerphone {
        PortAddress at;
        SimSpeakerphone setup;
    };
    using Entry = std::variant<Controller, Hub, Device, Speakerphone>;

    std::optional<sys::OsProfile> os;
    std::vector<Entry> entries;
};

struct WorldParse {
    std::optional<WorldDescription> world;
    std::string error;  // "line N: ..." when the text was refused
};

// Checks the whole text, addresses included, before anything is built: a refused
// text yields no description at all.
WorldParse parseWorld(std::string_view text);

// Builds a checked description into an empty world.
void buildWorld(SimUsbWorld& world, const WorldDescription& description);

struct LoadedWorld {
    std::unique_ptr<SimUsbWorld> world;
    std::optional<sys::OsProfile> os;
    std::string error;
};

// A file that cannot be read, is refused, or describes nothing gives no world and an
// error naming the file, in which every byte that is not printable is escaped ("\x1B").
LoadedWorld loadWorldFile(const std::string& path);
// `text` with control bytes and bytes of no UTF-8 character written as "\xNN".
std::string printable(std::string_view text);
// The world the environment names, or no world (and no error) when it names none.
LoadedWorld loadWorldFromEnvironment();

}  // namespace sim::usb
