/*
 * Keeps the name-to-path map up to date from device arrivals and removals and answers lookups from
 * it, all under one mutex, so a lookup may run beside an arrival.
 */
#include "usblib/hid/CHidDeviceClass.h"

#include "usblib/dfu/DfuSuffix.h"
#include "usblib/pnp/DevicePath.h"

namespace hid {

void CHidDeviceClass::OnDeviceAdded(std::string& name, const std::string& path) {
    StoreHidPath(name, path);
}

void CHidDeviceClass::OnDeviceRemoved(const std::string& name, const std::string&) {
    EraseHidPath(name);
}

bool CHidDeviceClass::IsHidPath(std::string_view path) {
    return pnp::ContainsNoCase(path, "\\\\?\\HID#");
}

void CHidDeviceClass::StoreHidPath(const std::string& name, const std::string& path) {
    if (name.empty() || path.empty()) return;
    auto ids = pnp::ParseDevicePath(path);
    // A path that does not parse and one of another vendor are dropped alike, so HidPathOf() finds
    // nothing for that name.
    if (!ids || ids->vendor != dfu::kMakerVendor) return;
    std::lock_guard guard(pathsMutex_);
    // A repeated name takes the newer path.
    paths_[name] = pnp::UpperPath(path);
}

void CHidDeviceClass::EraseHidPath(const std::string& name) {
    std::lock_guard guard(pathsMutex_);
    paths_.erase(name);
}

std::optional<std::string> CHidDeviceClass::HidPathOf(const std::string& name) const {
    std::lock_guard guard(pathsMutex_);
    auto found = paths_.find(name);
    if (found == paths_.end()) return std::nullopt;
    return found->second;
}

}  // namespace hid
