#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where and how the serial and network hunters look for units. The defaults are the
// production values; tests put in their own ports, addresses, waits and resolver, and
// a process can be pointed elsewhere through the environment (see FromEnvironment).
struct SerialHunterSettings {
    using Ms = std::chrono::milliseconds;

    bool enabled = true;
    // COM port numbers probed, in order.
    std::vector<int> ports = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Line speeds tried on each port, in order.
    std::vector<int> speeds = {57600, 115200, 38400, 19200, 9600};
    Ms pauseBeforeOpen{50};
    Ms pauseAfterPort{100};
    Ms uidTimeout{150};
    Ms flowTimeout{250};
    Ms labelTimeout{300};
    // How long the rest of an answer may take to arrive once its command was seen.
    Ms answerSettle{50};
    Ms cycleWait{5000};
};

struct NetworkHunterSettings {
    using Ms = std::chrono::milliseconds;
    // A host name or dotted address to IPv4 in network order; none when unresolvable.
    using Resolver = std::function<std::optional<std::uint32_t>(const std::string&)>;

    bool enabled = true;
    std::uint16_t discoveryPort = 3486;
    // Where the broadcast pass sends its probe (network order); the limited broadcast.
    std::vector<std::uint32_t> probeTargets = {0xFFFFFFFFu};
    // The units' TCP port: single-address probes and the connection strings of units.
    std::uint16_t unitPort = 23;
    Ms firstAnswerWait{250};
    Ms secondAnswerWait{250};
    Ms lastAnswerWait{750};
    Ms probeTimeout{4000};
    Ms cycleWait{3000};
    // At most this many hunt-list names are looked up per hunt pass.
    int resolvesPerPass = 3;
    Resolver resolve;  // empty: dotted addresses, then the system's name lookup
};

struct UsbHunterSettings {
    using Ms = std::chrono::milliseconds;

    bool enabled = true;
    // The device root the hunter watches; empty: the process's own (see
    // PnpDevice::DefaultBackend).
    std::string deviceRoot;
    // A connection the locator refuses is tried this often, this far apart.
    int addAttempts = 5;
    Ms addRetryWait{100};
};

struct HunterSettings {
    // Accepts a protocol device type; empty: the server's device-type mask.
    std::function<bool(int)> acceptsDeviceType;
    // Without a scan thread the hunters only scan when asked (ScanOnce), as tests do.
    bool runThreads = true;
    SerialHunterSettings serial;
    NetworkHunterSettings network;
    UsbHunterSettings usb;

    // The production values, changed by the environment where it says so:
    //   VANTOREL_HUNTERS     which hunters run: a list of "serial", "network" and
    //                        "usb" (default all three), or "off"
    //   VANTOREL_DEVICE_ROOT the device root the USB hunter watches
    //   VANTOREL_DISCOVERY   "ADDR[,ADDR...][:PORT]": where the discovery probe goes
    //                        (default "255.255.255.255:3486")
    //   VANTOREL_UNIT_PORT   the units' TCP port (default 23)
    //   VANTOREL_SERIAL_HUNT the COM port numbers probed, "3,4" (default 1 to 11)
    // A value that cannot be read leaves the default and the rest as they are.
    static HunterSettings FromEnvironment();

    // The run file: a run of simulated units (scripts/run) writes these names, one
    // "NAME=VALUE" a line, into the user's runtime folder for as long as it runs, so
    // that every server of the user hunts where its units are, whoever started it.
    // Lines starting with "#" and other names are passed over.
    static constexpr const char* kRunFileName = "run-settings";
    static constexpr std::size_t kMaxRunFileSize = 4096;
    // As FromEnvironment, a name the environment leaves unset taken from `runFile`'s text.
    static HunterSettings FromEnvironmentAndRunFile(std::string_view runFile);
    // runtimeFolder()/run-settings; empty when the runtime folder cannot be had.
    static std::filesystem::path RunFilePath();
    // The file's text; empty when it is missing, unreadable or larger than a run file is.
    static std::string ReadRunFile(const std::filesystem::path& path);

    // The dotted address, or the system's first IPv4 address for a host name.
    static std::optional<std::uint32_t> ResolveHost(const std::string& host);
};
