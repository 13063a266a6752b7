#include "server/core/transport/VTDatagram.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"
#include "server/core/transport/VTAddress.h"

namespace {

constexpr int kReceiveSliceMs = 100;
constexpr std::uint32_t kAnyPeer = 0;
constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFF;

}  // namespace

CVTDatagram::CVTDatagram() : CVTComm(kVTConnectionDatagram) {}

CVTDatagram::~CVTDatagram() {
    stopReader();
    closeSocket();
}

bool CVTDatagram::failOpen(std::uint16_t code) {
    closeSocket();
    setState(kVTStateClosed);
    vtSetLastError(code);
    return false;
}

bool CVTDatagram::bindExclusive(int fd) {
    // The port is shared as separate hosts would share it: simulated units that listen
    // on addresses of their own (127.0.0.2, ...) may hold it before or after this
    // transport. It is refused only to a holder that would take the datagrams meant for
    // this one: any holder of every address (another server) or of the loopback
    // address, which a plain bind there finds; and, by the bind itself, any holder that
    // does not share the port.
    sockaddr_in loopback = local_;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool free =
        ::bind(probe, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0 ||
        errno == EADDRNOTAVAIL;  // no loopback address here: nothing to hold it
    ::close(probe);
    if (!free) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local_), sizeof local_) == 0;
}

bool CVTDatagram::Open(const char* connection) {
    if (GetState() != kVTStateClosed) {
        vtSetLastError(kVTErrorInvalidParams);
        return false;
    }
    stopReader();
    closeSocket();
    NotifyStatus(kVTStateOpen, kVTStatusOpenBegin);
    setState(kVTStateOpening);

    VTHostPort target;
    if (!VTParseHostPort(connection, target)) return failOpen(kVTErrorInvalidParams);
    destination_ = {};
    destination_.sin_family = AF_INET;
    destination_.sin_port = htons(target.port);
    if (target.host == "255.255.255.255") {
        destination_.sin_addr.s_addr = kAnyPeer;
    } else if (!VTResolveHost(*this, target.host, destination_.sin_addr)) {
        return failOpen(kVTErrorUnableToConnect);
    }
    local_ = {};
    local_.sin_family = AF_INET;
    local_.sin_port = destination_.sin_port;
    local_.sin_addr.s_addr = htonl(INADDR_ANY);

    NotifyStatus(kVTStateOpen, kVTStatusCreatingSocket);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failOpen(kVTErrorSocketInvalid);
    socket_ = fd;
    timeval timeout{0, kReceiveSliceMs * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        return failOpen(kVTErrorUnableToConnect);
    }

    NotifyStatus(kVTStateOpen, kVTStatusConnecting);
    if (!bindExclusive(fd)) return failOpen(kVTErrorSocketBind);

    setState(kVTStateOpen);
    if (!Start(4096)) return failOpen(kVTErrorUnableToConnect);
    return true;
}

bool CVTDatagram::Close() {
    const int state = GetState();
    if (state == kVTStateOpening || state == kVTStateClosing) return false;
    if (state == kVTStateClosed) return true;
    if (!moveState(kVTStateOpen, kVTStateClosing)) return false;
    NotifyStatus(kVTStateClosing, kVTStatusCloseBegin);
    stopReader();
    closeSocket();
    setState(kVTStateClosed);
    return true;
}

int CVTDatagram::Write(const void* data, int length) {
    if (GetState() != kVTStateOpen) return 0;
    // "Any peer" names no address to send to.
    if (destination_.sin_addr.s_addr == kAnyPeer) return -1;
    return SendTo(destination_.sin_addr.s_addr, data, length);
}

int CVTDatagram::SendTo(std::uint32_t address, const void* data, int length) {
    const int fd = socket_.load();
    if (fd < 0 || data == nullptr || length < 0) return -1;
    sockaddr_in to = destination_;
    to.sin_addr.s_addr = address;
    return static_cast<int>(::sendto(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                                     reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

bool CVTDatagram::SetBroadcast(bool on) {
    const int fd = socket_.load();
    if (fd < 0) return false;
    const int value = on ? 1 : 0;
    return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

void CVTDatagram::stopReader() {
    wake_.signal();
    Stop();
    wake_.drain();
}

void CVTDatagram::closeSocket() {
    const int fd = socket_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void CVTDatagram::Run() {
    const int fd = socket_.load();
    while (!IsStopRequested()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, kReceiveSliceMs) <= 0 || fds[1].revents != 0) continue;
        // The datagram's own length first: a longer one than the buffer would be cut,
        // and its answer (the last bytes) lost with its tail.
        const ssize_t size = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0) continue;
        if (static_cast<std::size_t>(size) > buffer_.size()) {
            buffer_.resize(static_cast<std::size_t>(size));
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0) continue;
        const std::uint32_t wanted = destination_.sin_addr.s_addr;
        if (wanted != kAnyPeer && wanted != kLimitedBroadcast && wanted != from.sin_addr.s_addr) {
            continue;
        }
        lastSender_ = from.sin_addr.s_addr;
        NotifyData(buffer_.data(), static_cast<int>(got));
    }
}
