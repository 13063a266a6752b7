/*
 * Builds hunter settings from text. A Source merges the process environment with the text of a run
 * file, and one reader per setting turns its value into fields of a HunterSettings that starts
 * with the defaults. Each reader parses its whole value before it assigns, so a value it cannot
 * read leaves its fields untouched and the other readers still run. The remaining functions find
 * and load the run file and turn a host name into an IPv4 address.
 */
#include "server/core/locator/HunterSettings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string_view>

#include "platform/files/WholeFile.h"
#include "platform/instance/InstanceLock.h"

namespace {

// Empty parts are kept: "3,,4" gives "3", "" and "4", and an empty text gives one empty part. The
// list readers depend on this to reject a stray comma.
std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    while (true) {
        const auto end = text.find(separator);
        parts.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

// Takes digits alone, so a sign, a space or a port with trailing text gives nullopt. The limit of
// nine digits is checked first and keeps value at or below 999999999, which fits even a 32-bit
// long.
std::optional<long> decimal(const std::string& text, long low, long high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// inet_pton accepts just the full four-part form and stores the address in network order, the
// order in which the probe targets are kept.
std::optional<std::uint32_t> dotted(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return address.s_addr;
}

// The names a run file may set: the ones FromEnvironment reads.
constexpr const char* kSettingNames[] = {"VANTOREL_HUNTERS", "VANTOREL_DISCOVERY",
                                         "VANTOREL_UNIT_PORT", "VANTOREL_SERIAL_HUNT",
                                         "VANTOREL_DEVICE_ROOT"};

// Where a setting is read: the environment, and for a name it leaves unset (or empty)
// the run file's value.
class Source {
  public:
    explicit Source(std::string_view runFile) {
        std::istringstream lines{std::string(runFile)};
        std::string line;
        while (std::getline(lines, line)) {
            // The line is split at its first "=", so a value may contain more of them. Nothing is
            // trimmed: a space before the "=" makes the name unknown. When a name is repeated, the
            // last line wins.
            const auto equals = line.find('=');
            if (line.empty() || line.front() == '#' || equals == std::string::npos) continue;
            const std::string name = line.substr(0, equals);
            for (const char* known : kSettingNames) {
                if (name == known) run_[name] = line.substr(equals + 1);
            }
        }
    }
    // The pointer leads into the environment or into run_, so it must not be kept beyond this
    // Source. The readers copy or parse it at once.
    const char* operator()(const char* name) const {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
        const auto found = run_.find(name);
        return found != run_.end() && !found->second.empty() ? found->second.c_str() : nullptr;
    }

  private:
    std::map<std::string, std::string, std::less<>> run_;
};

void readHunters(HunterSettings& settings, const Source& environment) {
    const char* value = environment("VANTOREL_HUNTERS");
    if (value == nullptr) return;
    // The flags start false because a readable list replaces all three settings: "usb" turns
    // serial and network off, and "off" adds nothing, so alone it turns all three off.
    bool serial = false;
    bool network = false;
    bool usb = false;
    for (const auto& name : splitAt(value, ',')) {
        if (name == "serial") {
            serial = true;
        } else if (name == "network") {
            network = true;
        } else if (name == "usb") {
            usb = true;
        } else if (name != "off") {
            return;  // unreadable: all stay on
        }
    }
    settings.serial.enabled = serial;
    settings.network.enabled = network;
    settings.usb.enabled = usb;
}

void readDeviceRoot(UsbHunterSettings& usb, const Source& environment) {
    if (const char* value = environment("VANTOREL_DEVICE_ROOT")) usb.deviceRoot = value;
}

void readDiscovery(NetworkHunterSettings& network, const Source& environment) {
    const char* value = environment("VANTOREL_DISCOVERY");
    if (value == nullptr) return;
    std::string text(value);
    std::optional<long> port = network.discoveryPort;
    if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        port = decimal(text.substr(colon + 1), 1, 65535);
        text.erase(colon);
    }
    std::vector<std::uint32_t> targets;
    for (const auto& host : splitAt(text, ',')) {
        const auto address = dotted(host);
        if (!address) return;
        targets.push_back(*address);
    }
    // Targets and port change together or not at all, so a bad port also discards readable
    // addresses.
    if (!port || targets.empty()) return;
    network.probeTargets = std::move(targets);
    network.discoveryPort = static_cast<std::uint16_t>(*port);
}

void readUnitPort(NetworkHunterSettings& network, const Source& environment) {
    const char* value = environment("VANTOREL_UNIT_PORT");
    if (value == nullptr) return;
    if (const auto port = decimal(value, 1, 65535)) {
        network.unitPort = static_cast<std::uint16_t>(*port);
    }
}

void readSerialPorts(SerialHunterSettings& serial, const Source& environment) {
    const char* value = environment("VANTOREL_SERIAL_HUNT");
    if (value == nullptr) return;
    std::vector<int> ports;
    for (const auto& number : splitAt(value, ',')) {
        const auto port = decimal(number, 1, 255);
        // One unreadable number drops the whole list, so the hunter never probes just a part of
        // what was asked for.
        if (!port) return;
        ports.push_back(static_cast<int>(*port));
    }
    serial.ports = std::move(ports);
}

}  // namespace

HunterSettings HunterSettings::FromEnvironment() {
    return FromEnvironmentAndRunFile({});
}

HunterSettings HunterSettings::FromEnvironmentAndRunFile(std::string_view runFile) {
    const Source environment(runFile);
    HunterSettings settings;
    readHunters(settings, environment);
    readDiscovery(settings.network, environment);
    readUnitPort(settings.network, environment);
    readSerialPorts(settings.serial, environment);
    readDeviceRoot(settings.usb, environment);
    return settings;
}

std::filesystem::path HunterSettings::RunFilePath() {
    try {
        // A folder that cannot be had becomes an empty path, which ReadRunFile turns into an empty
        // text, so the settings then come from the environment and the defaults.
        return platform::InstanceLock::runtimeFolder() / kRunFileName;
    } catch (const std::runtime_error&) {
        return {};
    }
}

std::string HunterSettings::ReadRunFile(const std::filesystem::path& path) {
    if (path.empty()) return {};
    // Read at every tick of the server's loop: what is no regular file (a FIFO nobody
    // writes) is passed over, never waited on. A run file is a few short lines; more is
    // not one.
    std::string text;
    return platform::ReadWholeFile(path, text, kMaxRunFileSize) == 0 ? text : std::string();
}

std::optional<std::uint32_t> HunterSettings::ResolveHost(const std::string& host) {
    if (host.empty()) return std::nullopt;
    if (auto address = dotted(host)) return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    // The address is copied out before freeaddrinfo releases the list it lies in. The cast holds
    // because the hints ask for AF_INET results only.
    const auto address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}
