#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/SimAudio.h"
#include "sim/usb/SimDevice.h"
#include "sim/usb/SimPhone.h"
#include "usblib/system/IUsbHost.h"
#include "usblib/system/WindowSystem.h"

namespace sim::usb {

// A port: the host controller's index, then the port numbers from its root hub
// down ({0, 3, 2}: port 2 of the hub on port 3 of controller 0's root hub).
struct PortAddress {
    std::uint32_t controller = 0;
    std::vector<std::uint32_t> ports;
    std::string text() const;
};

// The simulated USB side of a machine: host controllers with their root hubs,
// external hubs, devices and speakerphones on ports, the configuration manager's
// device nodes with parent chains, device interfaces of every class, broadcasts of
// their arrival and removal, and the hub, HID and DFU requests the library makes.
// Every change is synchronous; the broadcasts it causes are queued to the
// registered receivers, and waitIdle() tells when they have all been handled. The
// world hears window broadcasts (a product-67 speakerphone leaves run-time mode at
// the maker's message) and carries the machine's audio endpoints and mixers.
class SimUsbWorld final : public sys::IUsbHost, private sys::IBroadcastListener {
  public:
    SimUsbWorld();
    ~SimUsbWorld() override;
    SimUsbWorld(const SimUsbWorld&) = delete;
    SimUsbWorld& operator=(const SimUsbWorld&) = delete;

    // Adds a host controller with its root hub; answers its index.
    std::uint32_t addHostController(std::uint32_t rootPorts = 4);
    // Each answers false when the port does not exist or is taken (or is empty for
    // unplug and replug).
    bool plugHub(const PortAddress& at, std::uint32_t ports = 4, std::uint16_t vendor = 0x0424,
                 std::uint16_t product = 0x2514);
    bool plugDevice(const PortAddress& at, const SimDevice& face);
    bool plugSpeakerphone(const PortAddress& at, const SimSpeakerphone& setup);
    bool unplug(const PortAddress& at);
    // Unplugs and plugs the same device again; a speakerphone told to leave run-time
    // mode comes back in download mode.
    bool replug(const PortAddress& at);
    // Older hub drivers lack the extended connection request.
    void setExtendedConnectionInfo(bool supported);
    // Broadcasts about interfaces of a class wait while held and go out, in order,
    // when released: lets a test decide which class hears of a plug first.
    void holdBroadcasts(const sys::Guid& interfaceClass, bool hold);
    // Test hook: called (outside the world's lock) as each feature report arrives,
    // before the device answers it; an empty function removes it.
    void setFeatureHook(std::function<void()> hook);
    // Fault hook: the device on a port answers the descriptor request `value`
    // (type << 8 | index, any language) with `answer`, or fails it when `answer` is
    // empty, for as long as it stays on the port.
    bool setDescriptorAnswer(const PortAddress& at, std::uint16_t value,
                             std::optional<std::vector<std::uint8_t>> answer);

    // The speakerphone on a port, for tests to read or change (under the world's lock).
    bool withSpeakerphone(const PortAddress& at, const std::function<void(SimSpeakerphone&)>& fn);
    std::optional<PhoneActivity> activity(const PortAddress& at);
    // The endpoints and mixers; speakerphones in run-time mode bring their own.
    SimAudio& audio();
    // What hears window broadcasts: a world made in a module of its own is added
    // through it to the library's listeners, which its own copy never hears.
    sys::IBroadcastListener& broadcastListener() { return *this; }
    bool inDownloadMode(const PortAddress& at);

    // True once every broadcast sent so far has been handled by its receiver; false
    // after `timeout` on the injectable clock.
    bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::uint64_t broadcastsSent() const;

    // sys::IUsbHost
    std::vector<std::string> presentInterfaces(const sys::Guid& interfaceClass) override;
    sys::DevNode interfaceDevNode(const std::string& path) override;
    sys::DevNode rootDevNode() override;
    sys::DevNode childDevNode(sys::DevNode node) override;
    sys::DevNode siblingDevNode(sys::DevNode node) override;
    sys::DevNode parentDevNode(sys::DevNode node) override;
    std::optional<sys::PropertyValue> devNodeProperty(sys::DevNode node,
                                                      sys::DevNodeProperty property) override;
    std::uint64_t registerInterfaceNotification(const sys::Guid& interfaceClass,
                                                sys::IDeviceChangeSink* sink) override;
    std::uint64_t registerHandleNotification(sys::IDeviceHandle& handle,
                                             sys::IDeviceChangeSink* sink) override;
    void unregisterNotification(std::uint64_t registration) override;
    std::unique_ptr<sys::IDeviceHandle> open(const std::string& path) override;
    std::optional<std::string> hcdDriverKeyName(const std::string& controllerPath) override;
    std::optional<std::string> rootHubName(const std::string& controllerPath) override;
    std::optional<std::uint32_t> hubPortCount(const std::string& hubPath) override;
    std::optional<sys::UsbConnectionInfo> connectionInformation(const std::string& hubPath,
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

    // Used by the handles the world opens.
    std::uint32_t deviceControl(std::uint64_t deviceId, std::uint32_t code,
                                const std::vector<std::uint8_t>& input,
                                std::vector<std::uint8_t>& output, std::size_t capacity);
    // False when the report failed; `error` then says why (a system error code).
    bool deviceFeature(std::uint64_t deviceId, bool set, std::uint8_t* report, std::size_t size,
                       std::uint32_t& error);

    // A device that replugs itself does so this long (on the clock) after it was
    // told to leave run-time mode.
    static constexpr auto kReplugDelay = std::chrono::milliseconds(2000);

  private:
    struct State;
    struct Schedule;
    void flush();
    void onBroadcast(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override;
    void scheduleReplug(std::uint64_t deviceId);
    void runSchedule();
    std::unique_ptr<State> state_;
    std::unique_ptr<Schedule> schedule_;
};

}  // namespace sim::usb
