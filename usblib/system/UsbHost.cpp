#include "usblib/system/UsbHost.h"

namespace sys {
namespace {

class EmptyUsbHost final : public IUsbHost {
  public:
    std::vector<std::string> presentInterfaces(const Guid&) override { return {}; }
    DevNode interfaceDevNode(const std::string&) override { return 0; }
    // Zero is no node, so a walk of the device tree ends before its first step.
    DevNode rootDevNode() override { return 0; }
    DevNode childDevNode(DevNode) override { return 0; }
    DevNode siblingDevNode(DevNode) override { return 0; }
    DevNode parentDevNode(DevNode) override { return 0; }
    std::optional<PropertyValue> devNodeProperty(DevNode, DevNodeProperty) override {
        return std::nullopt;
    }
    // Zero reports a failed registration: the sink is not kept and never gets a post, which is why
    // unregisterNotification() has nothing to do.
    std::uint64_t registerInterfaceNotification(const Guid&, IDeviceChangeSink*) override {
        return 0;
    }
    std::uint64_t registerHandleNotification(IDeviceHandle&, IDeviceChangeSink*) override {
        return 0;
    }
    void unregisterNotification(std::uint64_t) override {}
    std::unique_ptr<IDeviceHandle> open(const std::string&) override { return nullptr; }
    std::optional<std::string> hcdDriverKeyName(const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> rootHubName(const std::string&) override { return std::nullopt; }
    std::optional<std::uint32_t> hubPortCount(const std::string&) override { return std::nullopt; }
    std::optional<UsbConnectionInfo> connectionInformation(const std::string&, std::uint32_t,
                                                           bool) override {
        return std::nullopt;
    }
    std::optional<std::string> connectionName(const std::string&, std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<std::string> connectionDriverKeyName(const std::string&, std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> descriptorFromConnection(const std::string&,
                                                                      std::uint32_t, std::uint16_t,
                                                                      std::uint16_t,
                                                                      std::uint16_t) override {
        return std::nullopt;
    }
    bool cyclePort(const std::string&, std::uint32_t) override { return false; }
};

// Built on first use and free of state, so sharing one instance between threads needs no locking.
EmptyUsbHost& emptyHost() {
    static EmptyUsbHost host;
    return host;
}

constinit Installed<IUsbHost> installedHost;

}  // namespace

// The pointer is read anew on each call, so a reference kept from before an install() goes on
// naming the previous host.
IUsbHost& UsbHost::current() {
    return installedHost.orElse(emptyHost());
}

void UsbHost::install(IUsbHost* host) {
    installedHost.install(host);
}

}  // namespace sys
