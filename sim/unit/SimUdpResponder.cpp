#include "sim/unit/SimUdpResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

constexpr char kProbe[] = "TANDU?\r\n";

}  // namespace

SimUdpResponder::SimUdpResponder(SimUnit& unit) : unit_(unit) {}

SimUdpResponder::~SimUdpResponder() {
    stop();
}

bool SimUdpResponder::start(const std::string& address, std::uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return false;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof local;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
}

void SimUdpResponder::stop() {
    waker_.wake();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SimUdpResponder::run() {
    std::uint8_t buffer[2048];
    while (true) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got != static_cast<ssize_t>(std::strlen(kProbe)) ||
            std::memcmp(buffer, kProbe, std::strlen(kProbe)) != 0) {
            continue;
        }
        unit_.countProbe();
        if (unit_.fault() == SimFault::kSilent) continue;
        const Bytes answer = unit_.probeAnswer();
        ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 fromLength);
    }
}

}  // namespace sim
