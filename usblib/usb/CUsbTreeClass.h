#pragma once

#include <string>

#include "usblib/pnp/CDeviceClass.h"

namespace usb {

class CUsbTree;

// Interface class ids of the tree's three device classes.
inline constexpr std::string_view kHostControllerClassIdText =
    "{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
inline constexpr std::string_view kHubClassIdText = "{F18A0E88-C30C-11D0-8815-00A0C906BED8}";
inline constexpr std::string_view kUsbDeviceClassIdText = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
inline constexpr std::string_view kUsbDeviceClassIdText37 = "{A5DCBF10-6530-11D2-901F00C04FB951ED}";

enum class TreeClassKind { HostController, Hub, UsbDevice };

// A device class of the tree: its arrivals and removals maintain the tree, and the
// devices it lists are reported to the tree's owner. It hears nothing until Start().
class CUsbTreeClass : public pnp::CDeviceClass {
  public:
    CUsbTreeClass(sys::IUsbHost& host, CUsbTree& tree, TreeClassKind kind,
                  std::string_view classIdText);
    ~CUsbTreeClass() override;

    void Start() { SetInterfaceClass(classIdText_); }

    void OnDeviceArrival(const std::string& path) override;
    void OnDeviceRemoval(const std::string& path) override;
    void OnDeviceAdded(std::string& name, const std::string& path) override;
    void OnDeviceRemoved(const std::string& name, const std::string& path) override;

    void Stop() { StopMonitor(); }

  protected:
    CUsbTree& tree_;

  private:
    const TreeClassKind kind_;
    const std::string_view classIdText_;
};

class CUsbHostControllerClass final : public CUsbTreeClass {
  public:
    CUsbHostControllerClass(sys::IUsbHost& host, CUsbTree& tree)
        : CUsbTreeClass(host, tree, TreeClassKind::HostController, kHostControllerClassIdText) {}
    ~CUsbHostControllerClass() override { StopMonitor(); }
};

class CUsbHubClass final : public CUsbTreeClass {
  public:
    CUsbHubClass(sys::IUsbHost& host, CUsbTree& tree)
        : CUsbTreeClass(host, tree, TreeClassKind::Hub, kHubClassIdText) {}
    ~CUsbHubClass() override { StopMonitor(); }

    // A device was placed on a port during a targeted port enumeration.
    void DeviceFoundOnPort(const std::string& locationName, bool arriving);
};

class CUsbDeviceClass final : public CUsbTreeClass {
  public:
    CUsbDeviceClass(sys::IUsbHost& host, CUsbTree& tree)
        : CUsbTreeClass(host, tree, TreeClassKind::UsbDevice, kUsbDeviceClassIdText) {}
    ~CUsbDeviceClass() override { StopMonitor(); }
};

}  // namespace usb
