#include "usblib/system/linux/HidrawHandle.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sys::linux_host {

HidrawHandle::~HidrawHandle() { ::close(fd_); }

bool HidrawHandle::getFeature(std::span<std::uint8_t> report) {
    return ::ioctl(fd_, HIDIOCGFEATURE(report.size()), report.data()) >= 0;
}

bool HidrawHandle::setFeature(std::span<const std::uint8_t> report) {
    return ::ioctl(fd_, HIDIOCSFEATURE(report.size()), report.data()) >= 0;
}

std::uint32_t HidrawHandle::control(std::uint32_t, std::span<const std::uint8_t>,
                                    std::vector<std::uint8_t>&, std::size_t) {
    return kErrorInvalidFunction;
}

}  // namespace sys::linux_host
