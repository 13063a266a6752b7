/*
 * Wraps an eventfd that wake makes readable; no method here reads it, so it stays readable for
 * every poller.
 */
#include "sim/unit/SimWaker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace sim {

SimWaker::SimWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SimWaker::~SimWaker() {
    if (fd_ >= 0) ::close(fd_);
}

void SimWaker::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

}  // namespace sim
