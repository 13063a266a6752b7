/*
 * Turns the interface notices of one class into add and delete calls that carry a stable id.
 * Listed and newly arrived paths both go through OnInterfaceArrival, where the filter and the
 * presence flag decide whether OnAddDevice is called. `eventMutex_` keeps whole events in order,
 * while `mapMutex_` covers just the map and the count.
 */
#include "server/core/pnp/DeviceClass.h"

#include <algorithm>

namespace PnpDevice {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool CDeviceClass::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(lowerAscii(x)) <
               static_cast<unsigned char>(lowerAscii(y));
    });
}

CDeviceClass::CDeviceClass(IDeviceBackend& backend, std::string classId, std::string filter1,
                           std::string filter2)
    : CDeviceMonitor(backend),
      classId_(std::move(classId)),
      filter1_(std::move(filter1)),
      filter2_(std::move(filter2)) {
    // Registered before the listing, so nothing arriving in between is missed.
    RegisterInterfaceNotification(classId_);
}

CDeviceClass::~CDeviceClass() {
    // Stopped here because the monitor thread calls this class's overrides and uses its map, both
    // gone by the time the base destructor runs.
    StopMonitor();
    UnregisterInterfaceNotification();
}

void CDeviceClass::Enumerate() {
    for (const auto& path : Backend().ListInterfaces(classId_)) OnInterfaceArrival(path);
}

std::string CDeviceClass::GetHardwareId(const std::string& path) {
    return Backend().HardwareId(path);
}

bool CDeviceClass::MatchesFilter(const std::string& path) {
    const std::string id = GetHardwareId(path);
    return id.find(filter1_) != std::string::npos && id.find(filter2_) != std::string::npos;
}

int CDeviceClass::GetPresentCount() const {
    std::lock_guard lock(mapMutex_);
    return present_;
}

std::optional<int> CDeviceClass::GetDeviceId(const std::string& path) const {
    std::lock_guard lock(mapMutex_);
    const auto known = devices_.find(path);
    if (known == devices_.end()) return std::nullopt;
    return known->second.id;
}

void CDeviceClass::OnInterfaceArrival(const std::string& path) {
    // Held through OnAddDevice, so a removal cannot overtake its arrival; a callback that
    // re-enters either event handler would deadlock.
    std::lock_guard event(eventMutex_);
    if (!MatchesFilter(path)) return;
    int id;
    {
        std::lock_guard lock(mapMutex_);
        // The id is the map's size before insertion: the first path gets 0, the second 1. Entries
        // are never erased, so ids stay unique and a returning path finds its old one.
        auto [entry, added] =
            devices_.try_emplace(path, Entry{static_cast<int>(devices_.size()), false});
        if (entry->second.present) return;  // heard twice: listed and arrived
        entry->second.present = true;
        ++present_;
        id = entry->second.id;
    }
    // Called with `mapMutex_` released, so the callback may use GetDeviceId and GetPresentCount.
    OnAddDevice(id, path);
}

void CDeviceClass::OnInterfaceRemoval(const std::string& path) {
    std::lock_guard event(eventMutex_);
    int id;
    {
        std::lock_guard lock(mapMutex_);
        const auto known = devices_.find(path);
        // No filter check is needed, since a path enters the map only after passing it.
        if (known == devices_.end() || !known->second.present) return;
        known->second.present = false;
        --present_;
        id = known->second.id;
    }
    OnDeleteDevice(id, path);
}

}  // namespace PnpDevice
