#include "usblib/pnp/CDeviceClass.h"

#include <cstdio>

#include "usblib/pnp/ClassId.h"
#include "usblib/system/SystemLibrary.h"

namespace pnp {
namespace {

std::string provisionalName(std::int64_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
    return text;
}

bool enumerationAvailable() {
    sys::SystemLibrary& setupApi = sys::SystemBinding::current().setupApi();
    return setupApi.bound("SetupDiGetClassDevsW") &&
           setupApi.bound("SetupDiEnumDeviceInterfaces") &&
           setupApi.bound("SetupDiGetDeviceInterfaceDetailW") &&
           setupApi.bound("SetupDiDestroyDeviceInfoList");
}

}  // namespace

CDeviceClass::CDeviceClass(sys::IUsbHost& host) : CDeviceMonitor(host) {}

void CDeviceClass::setInterfaceClass(const sys::Guid& id) {
    if (id == interfaceClass_) return;
    interfaceClass_ = id;
    names_.clear();
    UnregisterNotifications();
    if (!id.isNull()) RegisterNotification(id);
}

void CDeviceClass::SetInterfaceClass(std::string_view classIdText) {
    const sys::Guid id = ClassIdFromText(classIdText);
    {
        std::lock_guard guard(monitorLock());
        if (id == interfaceClass_) return;
        interfaceClass_ = id;
        names_.clear();
    }
    // Registered outside the monitor's lock, so an event let through at once can be
    // handled while this returns.
    UnregisterNotifications();
    if (!id.isNull()) RegisterNotification(id);
}

void CDeviceClass::Enumerate(std::string_view classIdText, std::uint16_t vendor,
                             std::uint16_t product) {
    std::lock_guard guard(monitorLock());
    setInterfaceClass(ClassIdFromText(classIdText));
    vendorFilter_ = vendor;
    productFilter_ = product;
    count_ = 0;
    if (interfaceClass_.isNull() || !enumerationAvailable()) return;
    for (const std::string& found : host().presentInterfaces(interfaceClass_)) {
        std::string path = UpperPath(found);
        if (!Filter(path)) continue;
        // A path seen before is reported under the name it already has, so the
        // names the owner hears always match the ones stored here.
        auto known = names_.find(path);
        std::string name = known != names_.end() ? known->second : provisionalName(count_);
        ++count_;
        OnDeviceAdded(name, path);
        names_.insert_or_assign(path, name);
    }
}

bool CDeviceClass::Filter(std::string_view path) const {
    if (path.empty()) return false;
    if (vendorFilter_ == 0 && productFilter_ == 0) return true;
    std::optional<PathIds> ids = ParseDevicePath(path);
    if (!ids) return true;
    return (vendorFilter_ == 0 || ids->vendor == vendorFilter_) &&
           (productFilter_ == 0 || ids->product == productFilter_);
}

void CDeviceClass::OnDeviceArrival(const std::string& path) {
    std::lock_guard guard(monitorLock());
    if (!Filter(path)) return;
    auto known = names_.find(path);
    std::string name = known != names_.end()
                           ? known->second
                           : provisionalName(static_cast<std::int64_t>(names_.size()));
    ++count_;
    OnDeviceAdded(name, path);
    // The name as the owner left it: a provisional name it resolved is replaced, so
    // the removal is reported under the name the arrival was.
    names_.insert_or_assign(path, name);
}

void CDeviceClass::OnDeviceRemoval(const std::string& path) {
    std::lock_guard guard(monitorLock());
    auto known = names_.find(path);
    if (known == names_.end()) return;
    // The entry stays: a device back on the same path gets the same name.
    std::string name = known->second;
    OnDeviceRemoved(name, known->first);
    --count_;
}

std::int32_t CDeviceClass::AddedCount() const {
    std::lock_guard guard(const_cast<CDeviceClass*>(this)->monitorLock());
    return count_;
}

std::optional<std::string> CDeviceClass::NameOfPath(std::string_view path) const {
    std::lock_guard guard(const_cast<CDeviceClass*>(this)->monitorLock());
    auto known = names_.find(path);
    if (known == names_.end()) return std::nullopt;
    return known->second;
}

sys::Guid CDeviceClass::InterfaceClass() const {
    std::lock_guard guard(const_cast<CDeviceClass*>(this)->monitorLock());
    return interfaceClass_;
}

}  // namespace pnp
