/*
 * Wraps a non-blocking eventfd: each signal adds one to its counter and makes it readable, and one
 * drain resets it, so several signals merge into one wake-up.
 */
#include "server/core/threads/VTWakeFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

VTWakeFd::VTWakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

VTWakeFd::~VTWakeFd() {
    if (fd_ >= 0) ::close(fd_);
}

void VTWakeFd::signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

void VTWakeFd::drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(fd_, &count, sizeof count);
}
