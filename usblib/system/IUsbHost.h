#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usblib/system/Guid.h"
#include "usblib/system/IDeviceChangeSink.h"
#include "usblib/system/IDeviceHandle.h"

namespace sys {

// A device node of the configuration manager's tree; 0 is no node.
using DevNode = std::uint32_t;

// The container is the physical device a node belongs to (all the functions of one
// USB device share it); an audio endpoint names its container too.
enum class DevNodeProperty { DeviceDescription, Driver, ContainerId };

// Registry value types of device properties.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegLink = 6;
inline constexpr std::uint32_t kRegMultiSz = 7;

struct PropertyValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;  // strings are UTF-16LE with their terminator
};

inline constexpr std::uint32_t kNoDeviceConnected = 0;
inline constexpr std::uint32_t kDeviceConnected = 1;

// What the hub driver reports about one of its ports.
struct UsbConnectionInfo {
    std::uint32_t connectionStatus = kNoDeviceConnected;
    bool deviceIsHub = false;
    std::array<std::uint8_t, 18> deviceDescriptor{};
    std::uint8_t currentConfigurationValue = 0;
    std::uint8_t speed = 0;
};

// The machine's USB side as the library sees it: device-interface enumeration and
// notifications, the configuration manager's device tree with its properties, the
// hub driver's requests, and opening device paths. The simulated USB world is one
// implementation; a Linux backend (udev, sysfs, usbfs, hidraw) can be another.
class IUsbHost {
  public:
    virtual ~IUsbHost() = default;

    // Device interfaces of a class that are present now, as the host spells them.
    virtual std::vector<std::string> presentInterfaces(const Guid& interfaceClass) = 0;
    // The device node that owns an interface path (any case); 0 when unknown.
    virtual DevNode interfaceDevNode(const std::string& path) = 0;

    virtual DevNode rootDevNode() = 0;
    virtual DevNode childDevNode(DevNode node) = 0;
    virtual DevNode siblingDevNode(DevNode node) = 0;
    virtual DevNode parentDevNode(DevNode node) = 0;
    virtual std::optional<PropertyValue> devNodeProperty(DevNode node,
                                                         DevNodeProperty property) = 0;

    // Broadcasts for interfaces of a class, or for the device behind an open handle,
    // go to `sink` until the registration is withdrawn; once unregister() returns,
    // nothing more is posted for it. Answers 0 when the registration fails.
    virtual std::uint64_t registerInterfaceNotification(const Guid& interfaceClass,
                                                        IDeviceChangeSink* sink) = 0;
    virtual std::uint64_t registerHandleNotification(IDeviceHandle& handle,
                                                     IDeviceChangeSink* sink) = 0;
    virtual void unregisterNotification(std::uint64_t registration) = 0;

    // Opens a device path (any case); null when it cannot be opened.
    virtual std::unique_ptr<IDeviceHandle> open(const std::string& path) = 0;
    // Why the last open of `path` failed, naming the node and the cause; empty when
    // the host cannot tell.
    virtual std::string openFailure(const std::string& /*path*/) { return {}; }

    // Host-controller and hub requests. Names come without the "\\?\" prefix.
    virtual std::optional<std::string> hcdDriverKeyName(const std::string& controllerPath) = 0;
    virtual std::optional<std::string> rootHubName(const std::string& controllerPath) = 0;
    virtual std::optional<std::uint32_t> hubPortCount(const std::string& hubPath) = 0;
    // `extended` picks the newer request, which older hub drivers lack.
    virtual std::optional<UsbConnectionInfo> connectionInformation(const std::string& hubPath,
                                                                   std::uint32_t port,
                                                                   bool extended) = 0;
    virtual std::optional<std::string> connectionName(const std::string& hubPath,
                                                      std::uint32_t port) = 0;
    virtual std::optional<std::string> connectionDriverKeyName(const std::string& hubPath,
                                                               std::uint32_t port) = 0;
    // A descriptor of the device on a port: `value` is type << 8 | index, `index`
    // the language id for strings. At most `length` bytes come back.
    virtual std::optional<std::vector<std::uint8_t>> descriptorFromConnection(
        const std::string& hubPath, std::uint32_t port, std::uint16_t value, std::uint16_t index,
        std::uint16_t length) = 0;
    virtual bool cyclePort(const std::string& hubPath, std::uint32_t port) = 0;
};

}  // namespace sys
