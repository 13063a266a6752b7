/*
 * Reads and writes HID feature reports by ioctl and turns a failure's errno into a library error
 * code kept for the caller, telling the owner when the device is gone.
 */
#include "usblib/system/linux/HidrawHandle.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace sys::linux_host {

HidrawHandle::~HidrawHandle() {
    ::close(fd_);
}

bool HidrawHandle::answered(int result) {
    if (result >= 0) return true;
    // Saved before anything else runs, as a later call may change errno.
    const int error = errno;
    if (error == ENODEV || error == ESHUTDOWN) {
        // Stored before `gone_` runs, so whoever it wakes finds the cause.
        lastError_ = kErrorDeviceNotConnected;
        if (gone_) gone_();
    } else {
        lastError_ = error == ETIMEDOUT ? kErrorSemTimeout : kErrorGenFailure;
    }
    return false;
}

bool HidrawHandle::getFeature(std::span<std::uint8_t> report) {
    return answered(::ioctl(fd_, HIDIOCGFEATURE(report.size()), report.data()));
}

bool HidrawHandle::setFeature(std::span<const std::uint8_t> report) {
    return answered(::ioctl(fd_, HIDIOCSFEATURE(report.size()), report.data()));
}

std::uint32_t HidrawHandle::control(std::uint32_t, std::span<const std::uint8_t>,
                                    std::vector<std::uint8_t>&, std::size_t) {
    return kErrorInvalidFunction;
}

}  // namespace sys::linux_host
