#pragma once

#include <memory>
#include <string>

#include "usblib/system/IUsbHost.h"

namespace sys::linux_host {

// The USB host on Linux: the kernel's device tree (libudev and sysfs) shown as the
// library expects a machine to look. Host controllers are the parents of the root
// hubs, hubs and devices sit on their ports as sysfs numbers them, device interfaces
// get paths in the usual "\\?\USB#VID_..." form (the sysfs name in the instance
// part), HID interfaces exist while their hidraw node does, and every interface of
// the DFU class (0xFE/1) is a DFU device interface. Arrivals and removals come from
// a udev monitor on a thread of the host's own; HID handles use the hidraw feature
// ioctls, DFU handles control transfers through libusb on the DFU interface, with
// the kernel's driver detached while the interface is claimed.
// What a node that could not be opened (or whose interface could not be claimed)
// says: the node, the cause, and for a cause the user can mend, how.
std::string OpenFailureText(const std::string& what, int error);

class LinuxUsbHost final : public IUsbHost {
  public:
    LinuxUsbHost();
    ~LinuxUsbHost() override;
    LinuxUsbHost(const LinuxUsbHost&) = delete;
    LinuxUsbHost& operator=(const LinuxUsbHost&) = delete;

    std::vector<std::string> presentInterfaces(const Guid& interfaceClass) override;
    DevNode interfaceDevNode(const std::string& path) override;
    DevNode rootDevNode() override;
    DevNode childDevNode(DevNode node) override;
    DevNode siblingDevNode(DevNode node) override;
    DevNode parentDevNode(DevNode node) override;
    std::optional<PropertyValue> devNodeProperty(DevNode node, DevNodeProperty property) override;
    std::uint64_t registerInterfaceNotification(const Guid& interfaceClass,
                                                IDeviceChangeSink* sink) override;
    std::uint64_t registerHandleNotification(IDeviceHandle& handle,
                                             IDeviceChangeSink* sink) override;
    void unregisterNotification(std::uint64_t registration) override;
    std::unique_ptr<IDeviceHandle> open(const std::string& path) override;
    std::string openFailure(const std::string& path) override;
    std::optional<std::string> hcdDriverKeyName(const std::string& controllerPath) override;
    std::optional<std::string> rootHubName(const std::string& controllerPath) override;
    std::optional<std::uint32_t> hubPortCount(const std::string& hubPath) override;
    std::optional<UsbConnectionInfo> connectionInformation(const std::string& hubPath,
                                                           std::uint32_t port,
                                                           bool extended) override;
    std::optional<std::string> connectionName(const std::string& hubPath,
                                              std::uint32_t port) override;
    std::optional<std::string> connectionDriverKeyName(const std::string& hubPath,
                                                       std::uint32_t port) override;
    std::optional<std::vector<std::uint8_t>> descriptorFromConnection(
        const std::string& hubPath, std::uint32_t port, std::uint16_t value, std::uint16_t index,
        std::uint16_t length) override;
    bool cyclePort(const std::string& hubPath, std::uint32_t port) override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sys::linux_host
