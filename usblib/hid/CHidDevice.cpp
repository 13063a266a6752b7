#include "usblib/hid/CHidDevice.h"

#include "platform/clock/Clock.h"
#include "usblib/system/SystemLibrary.h"

namespace hid {
namespace {

bool hidAvailable(bool set) {
    sys::SystemLibrary& hid = sys::SystemBinding::current().hid();
    return hid.available() && hid.bound(set ? "HidD_SetFeature" : "HidD_GetFeature");
}

}  // namespace

CHidDevice::CHidDevice(sys::IUsbHost& host, std::string path) : CDevice(host, std::move(path)) {
    sys::SystemBinding::current().hid().acquire();
}

CHidDevice::~CHidDevice() {
    StopMonitor();
    Close();
    sys::SystemBinding::current().hid().release();
}

bool CHidDevice::transfer(bool set, std::uint8_t (&report)[5]) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        sys::IDeviceHandle* device = handle();
        if (!device || !hidAvailable(set)) return false;
        bool done = false;
        try {
            done = set ? device->setFeature(report) : device->getFeature(report);
        } catch (...) {
            continue;  // a fault counts as a failed attempt, without the pause
        }
        if (done) return true;
        // A device gone, or one that let a request time out, would only make each
        // attempt wait as long again; a library that is ending asks nothing more.
        const std::uint32_t error = device->lastFeatureError();
        if (error == sys::kErrorDeviceNotConnected || error == sys::kErrorSemTimeout) return false;
        if (stop_ && stop_->load()) return false;
        platform::Clock::current().sleepFor(kRetryPause);
    }
    return false;
}

bool CHidDevice::ReadReport(std::uint8_t reportId, std::uint32_t& value) {
    std::uint8_t report[5] = {reportId, 0, 0, 0, 0};
    if (!transfer(false, report)) return false;
    value = std::uint32_t(report[1]) << 24 | std::uint32_t(report[2]) << 16 |
            std::uint32_t(report[3]) << 8 | report[4];
    return true;
}

bool CHidDevice::WriteReport(std::uint8_t reportId, std::uint32_t value) {
    std::uint8_t report[5] = {
        reportId, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return transfer(true, report);
}

}  // namespace hid
