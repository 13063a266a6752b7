/*
 * Answers discovery probes that arrive by UDP. start() checks the port, binds it and launches the
 * answering thread; startOrWait() does the same but, when the port is held, hands further attempts
 * to a retry thread. held_ and failure_ describe the latest attempt, and held_ decides whether
 * another is worthwhile. stop() ends the retry thread before the answering one, since the former
 * can start the latter.
 */
#include "sim/unit/SimUdpResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/clock/Clock.h"

namespace sim {

namespace {

// Compared by strlen, so the datagram must hold these 8 bytes without the closing NUL.
constexpr char kProbe[] = "TANDU?\r\n";

// Whether another program holds `port` on every address or on 127.0.0.1: a plain bind
// to 127.0.0.1 meets either.
bool heldWhereAnswersArrive(std::uint16_t port) {
    // Left without SO_REUSEADDR, which could let the bind succeed beside another socket and hide
    // the holder.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(port);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Failures other than EADDRINUSE count as not held and are left for the real bind to report.
    const bool held =
        ::bind(probe, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) != 0 &&
        errno == EADDRINUSE;
    ::close(probe);
    return held;
}

}  // namespace

SimUdpResponder::SimUdpResponder(SimUnit& unit) : unit_(unit) {}

SimUdpResponder::~SimUdpResponder() {
    stop();
}

bool SimUdpResponder::start(const std::string& address, std::uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    failure_.clear();
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        failure_ = "the discovery address " + address + " is no IPv4 address";
        return false;
    }
    held_ = false;
    const std::string where = address + ":" + std::to_string(port);
    // In host byte order, to match the INADDR constants.
    const std::uint32_t host = ntohl(local.sin_addr.s_addr);
    if (port != 0 && (host == INADDR_ANY || host == INADDR_LOOPBACK) &&
        heldWhereAnswersArrive(port)) {
        held_ = true;
        failure_ = "discovery port " + std::to_string(port) +
                   " is held by another program (a server's network hunter?) on every "
                   "address or on 127.0.0.1; listening on " +
                   where +
                   " would take the units' answers meant for it. Give the unit an address "
                   "of its own: --address 127.0.0.2 --udp-address 127.0.0.2";
        return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        failure_ = std::string("cannot make a UDP socket: ") + std::strerror(errno);
        return false;
    }
    // With this option the bind can succeed beside another socket that set it too, which is why
    // the test above has to come first.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof local;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        // A port in use allows startOrWait() to try again; other errors are final.
        held_ = errno == EADDRINUSE;
        failure_ = "cannot listen on " + where + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
}

// Returns false even when a retry thread now carries on. `answering` is called from that thread
// once a later attempt succeeds, not when the first one does.
bool SimUdpResponder::startOrWait(const std::string& address, std::uint16_t port,
                                  std::chrono::milliseconds every,
                                  std::function<void()> answering) {
    if (start(address, port)) return true;
    if (held_ && !retryThread_.joinable()) {
        retryThread_ = std::thread([this, address, port, every, answering = std::move(answering)] {
            retry(address, port, every, answering);
        });
    }
    return false;
}

void SimUdpResponder::retry(std::string address, std::uint16_t port,
                            std::chrono::milliseconds every, std::function<void()> answering) {
    // Held during start() as well as between waits, so stop() cannot set stopping_ halfway through
    // an attempt.
    std::unique_lock lock(retryMutex_);
    while (true) {
        platform::Clock::current().waitFor(lock, retryWake_, every, [this] { return stopping_; });
        if (stopping_) return;
        if (start(address, port)) break;
        if (!held_) return;  // something else went wrong: asking again would not help
    }
    // Released before the callback, so that does not run under the lock. The callback must not
    // call stop(), which would try to join the thread it is running on.
    lock.unlock();
    if (answering) answering();
}

void SimUdpResponder::stop() {
    {
        std::lock_guard lock(retryMutex_);
        stopping_ = true;
    }
    retryWake_.notify_all();
    // Joined first: an attempt still under way may set fd_ and launch thread_, and the steps below
    // must see both.
    if (retryThread_.joinable()) retryThread_.join();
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
        // An interrupted poll falls through with revents still zero and starts over.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        // The whole datagram must match: "TANDU?\n" or a probe with extra bytes gets no answer.
        if (got != static_cast<ssize_t>(std::strlen(kProbe)) ||
            std::memcmp(buffer, kProbe, std::strlen(kProbe)) != 0) {
            continue;
        }
        unit_.countProbe();
        // A silent unit still counts the probe.
        if (unit_.fault() == SimFault::kSilent) continue;
        const Bytes answer = unit_.probeAnswer();
        ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 fromLength);
    }
}

}  // namespace sim
