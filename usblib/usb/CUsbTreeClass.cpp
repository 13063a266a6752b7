/*
 * Hands the device events of one interface class on to the tree, which alone decides what to
 * place, drop or report.
 */
#include "usblib/usb/CUsbTreeClass.h"

#include "usblib/usb/CUsbTree.h"

namespace usb {

CUsbTreeClass::CUsbTreeClass(sys::IUsbHost& host, CUsbTree& tree, TreeClassKind kind,
                             std::string_view classIdText)
    : pnp::CDeviceClass(host), tree_(tree), kind_(kind), classIdText_(classIdText) {}

CUsbTreeClass::~CUsbTreeClass() {
    // The monitor thread calls the overrides below, so it must end while this part of the object
    // still exists.
    StopMonitor();
}

void CUsbTreeClass::OnDeviceArrival(const std::string& path) {
    tree_.OnTreeArrival(kind_, path);
}

void CUsbTreeClass::OnDeviceRemoval(const std::string& path) {
    // No kind is passed: the tree looks the node up by driver key, then by path.
    tree_.OnTreeRemoval(path);
}

void CUsbTreeClass::OnDeviceAdded(std::string& name, const std::string& path) {
    tree_.OnTreeDeviceAdded(name, path);
}

void CUsbTreeClass::OnDeviceRemoved(const std::string& name, const std::string& path) {
    tree_.OnTreeDeviceRemoved(name, path);
}

void CUsbHubClass::DeviceFoundOnPort(const std::string& locationName, bool arriving) {
    tree_.DeviceFoundOnPort(locationName, arriving);
}

}  // namespace usb
