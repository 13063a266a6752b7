#pragma once

#include <libudev.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udev/Udev.h"
#include "usblib/system/IUsbHost.h"

namespace sys::linux_host {

// Paths as the library hands them back: any case, with or without "\\?\".
std::string keyOf(std::string_view path);

// The little-endian 16-bit value at `at`, 0 past the end.
std::uint16_t read16(const std::vector<std::uint8_t>& bytes, std::size_t at);

// The configurations that follow the device descriptor in sysfs (a device's
// `descriptors`), each with the descriptors that belong to it.
std::vector<std::vector<std::uint8_t>> configurationsOf(const std::vector<std::uint8_t>& all);

struct InterfaceDescriptor {
    std::uint8_t number = 0, alternate = 0, cls = 0, subclass = 0, protocol = 0, text = 0;
};

std::vector<InterfaceDescriptor> interfacesOf(const std::vector<std::uint8_t>& config);

enum class Kind { Controller, Hub, UsbDevice, Hid, Dfu, Audio };

// One device of the kernel's tree shown as a node of the machine's device tree.
struct Node {
    DevNode id = 0;
    DevNode parent = 0;
    std::vector<DevNode> children;
    std::string sysPath;
    std::string driverKey;
    std::u16string description;
};

// A USB device (a root hub included) as the hub driver reports it.
struct UsbDevice {
    DevNode node = 0;
    std::string sysPath, sysName, devNode;
    std::uint32_t bus = 0;
    std::vector<std::uint32_t> ports;  // from the root hub down; empty for a root hub
    std::vector<std::uint8_t> descriptors;
    std::uint8_t configuration = 0;
    std::uint8_t speed = 0;
    std::uint32_t maxChild = 0;
    std::string manufacturer, product, serial, configurationText;
    std::map<std::uint8_t, std::string> interfaceTexts;  // by interface number
    std::string hubName;                                 // without "\\?\"; set for hubs
    bool isHub() const { return !hubName.empty(); }
};

struct Interface {
    Kind kind = Kind::UsbDevice;
    Guid interfaceClass;
    std::string path;  // as presented
    DevNode node = 0;
    std::string usbSysPath;   // the USB device it belongs to
    std::string hidraw = {};  // the hidraw node of a HID interface
    int dfuInterface = -1;    // the DFU interface number of a DFU path
    std::string ownSysPath = {};  // the sound card of an audio interface
    // The device whose node it is opened through: the hidraw device of a HID
    // interface, the control device of an audio interface's card.
    std::string nodeSysPath = {};
};

// What the host shows, made from one look at udev.
struct Model {
    std::map<DevNode, Node> nodes;
    std::map<std::string, Interface> interfaces;     // by keyOf(path)
    std::vector<std::string> order;                  // interface keys in enumeration order
    std::map<std::string, UsbDevice> usb;            // by sys path
    std::map<std::string, std::string> hubs;         // keyOf(hub name) -> sys path
    std::map<std::string, std::string> controllers;  // keyOf(path) -> root hub sys path
};

// The kernel's USB tree read from udev and sysfs into what the host shows. A sys
// path keeps its node id for the life of the model, so a device that comes back is
// the same node. Used by one thread at a time (the host holds its lock).
class SysfsModel {
  public:
    Model build();

  private:
    DevNode idFor(const std::string& sysPath);
    Node& addNode(Model& m, const std::string& sysPath, DevNode parent, std::string driverKey,
                  std::u16string description);
    void addInterface(Model& m, Interface in);
    void addSoundCard(Model& m, udev_device* card);
    void addUsbDevice(Model& m, udev_device* device);
    void addUsbInterface(Model& m, udev_device* device);
    void addHidraw(Model& m, udev_device* hidraw);

    platform::udev::Udev udev_;
    std::map<std::string, DevNode> nodeIds_;  // sys path -> node, kept for the process
    DevNode nextId_ = 2;
};

}  // namespace sys::linux_host
