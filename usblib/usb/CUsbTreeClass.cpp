#include "usblib/usb/CUsbTreeClass.h"

#include "usblib/usb/CUsbTree.h"

namespace usb {

CUsbTreeClass::CUsbTreeClass(sys::IUsbHost& host, CUsbTree& tree, std::string_view classIdText)
    : pnp::CDeviceClass(host), tree_(tree) {
    SetInterfaceClass(classIdText);
}

CUsbTreeClass::~CUsbTreeClass() {
    StopMonitor();
}

void CUsbTreeClass::OnDeviceArrival(const std::string& path) {
    CUsbTree::ClassKind kind = CUsbTree::ClassKind::UsbDevice;
    if (dynamic_cast<CUsbHostControllerClass*>(this))
        kind = CUsbTree::ClassKind::HostController;
    else if (dynamic_cast<CUsbHubClass*>(this))
        kind = CUsbTree::ClassKind::Hub;
    tree_.OnTreeArrival(kind, path);
}

void CUsbTreeClass::OnDeviceRemoval(const std::string& path) {
    tree_.OnTreeRemoval(path);
}

void CUsbTreeClass::OnDeviceAdded(std::string& name, const std::string& path) {
    tree_.OnDeviceAdded(name, path);
}

void CUsbTreeClass::OnDeviceRemoved(const std::string& name, const std::string& path) {
    tree_.OnDeviceRemoved(name, path);
}

void CUsbHubClass::DeviceFoundOnPort(const std::string& locationName) {
    tree_.DeviceFoundOnPort(locationName);
}

}  // namespace usb
