#include "server/core/transport/VTSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/clock/Clock.h"
#include "server/core/transport/VTAddress.h"
#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"

namespace {

constexpr int kReceiveSliceMs = 100;
// A write goes out whole within this bound on the clock, or the link is given up.
constexpr auto kSendLimit = std::chrono::milliseconds(5000);
// How long one look for room to write waits, in real time, before the clock is asked.
constexpr int kSendSliceMs = 50;

}  // namespace

CVTSocket::CVTSocket() : CVTComm(kVTConnectionTcp), buffer_(kReceiveSize + 1, 0) {}

CVTSocket::~CVTSocket() {
    stopReader();
    closeDescriptor();
}

bool CVTSocket::failOpen(std::uint16_t code) {
    closeDescriptor();
    setState(kVTStateClosed);
    vtSetLastError(code);
    return false;
}

bool CVTSocket::prepareSocket(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    timeval timeout{0, kReceiveSliceMs * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

bool CVTSocket::Open(const char* connection) {
    // An open transport must be closed first; opening over it would orphan its reader.
    if (GetState() != kVTStateClosed) {
        vtSetLastError(kVTErrorInvalidParams);
        return false;
    }
    stopReader();
    closeDescriptor();
    NotifyStatus(kVTStateOpen, kVTStatusOpenBegin);
    setState(kVTStateOpening);
    ended_ = false;
    kept_ = 0;

    VTHostPort target;
    if (!VTParseHostPort(connection, target)) return failOpen(kVTErrorInvalidParams);
    peer_ = {};
    peer_.sin_family = AF_INET;
    peer_.sin_port = htons(target.port);
    if (!VTResolveHost(*this, target.host, peer_.sin_addr)) {
        return failOpen(kVTErrorUnableToConnect);
    }

    NotifyStatus(kVTStateOpen, kVTStatusCreatingSocket);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failOpen(kVTErrorSocketInvalid);
    socket_ = fd;
    if (!prepareSocket(fd)) return failOpen(kVTErrorUnableToConnect);

    NotifyStatus(kVTStateOpen, kVTStatusConnecting);
    int connected = 0;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) return failOpen(kVTErrorUnableToConnect);

    setState(kVTStateOpen);
    if (!Start(4096)) return failOpen(kVTErrorUnableToConnect);
    return true;
}

bool CVTSocket::Attach(int socket, const sockaddr_in& peer) {
    if (GetState() != kVTStateClosed || socket < 0) {
        vtSetLastError(kVTErrorInvalidParams);
        return false;
    }
    stopReader();
    closeDescriptor();
    socket_ = socket;
    peer_ = peer;
    ended_ = false;
    kept_ = 0;
    if (!prepareSocket(socket)) return failOpen(kVTErrorUnableToConnect);
    setState(kVTStateOpen);
    if (!Start(4096)) return failOpen(kVTErrorUnableToConnect);
    return true;
}

bool CVTSocket::Detach(int* socket, sockaddr_in* peer, bool close) {
    // The reader must not go on reading a socket that is no longer ours.
    stopReader();
    {
        std::lock_guard lock(descriptorMutex_);
        if (socket != nullptr) *socket = socket_.load();
        if (peer != nullptr) *peer = peer_;
        socket_ = -1;
    }
    if (close) return Close();
    setState(kVTStateClosed);
    return true;
}

bool CVTSocket::Close() {
    const int state = GetState();
    if (state == kVTStateOpening || state == kVTStateClosing) return false;
    if (state == kVTStateClosed) {
        // The reader may have ended the connection itself; collect it and the descriptor.
        stopReader();
        closeDescriptor();
        return true;
    }
    if (!moveState(kVTStateOpen, kVTStateClosing)) return false;
    NotifyStatus(kVTStateClosing, kVTStatusCloseBegin);
    stopReader();
    closeDescriptor();
    setState(kVTStateClosed);
    return true;
}

int CVTSocket::Write(const void* data, int length) {
    if (data == nullptr || length <= 0) return 0;
    std::lock_guard lock(descriptorMutex_);
    const int fd = socket_.load();
    if (GetState() != kVTStateOpen || fd < 0) return 0;
    auto& clock = platform::Clock::current();
    const auto deadline = clock.deadlineAfter(kSendLimit);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto total = static_cast<std::size_t>(length);
    std::size_t sent = 0;
    while (sent < total) {
        const ssize_t done = ::send(fd, bytes + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done > 0) {
            sent += static_cast<std::size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto now = clock.now();
            if (now >= deadline) break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            pollfd room = {fd, POLLOUT, 0};
            ::poll(&room, 1, static_cast<int>(std::clamp<long long>(left, 1, kSendSliceMs)));
            continue;
        }
        break;  // the socket failed
    }
    if (sent == total) return length;
    // A unit that stops reading must not hold the engine's worker for good, and part of
    // a frame may be on the wire, which nothing written after it could follow. The link
    // is shut down: the reader reports it lost (4, 205) and the engine closes it.
    ::shutdown(fd, SHUT_RDWR);
    return -1;
}

int CVTSocket::NotifyData(const std::uint8_t* data, int length) {
    CVTCommCallback* callback = GetCallback();
    return callback != nullptr ? callback->OnReceive(this, data, length) : 0;
}

void CVTSocket::stopReader() {
    wake_.signal();
    Stop();
    wake_.drain();
}

void CVTSocket::closeDescriptor() {
    const int fd = socket_.load();
    if (fd < 0) return;
    // Shutting down first releases a writer blocked in send, which holds the lock.
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard lock(descriptorMutex_);
    if (socket_.load() == fd) {
        ::close(fd);
        socket_ = -1;
    }
}

void CVTSocket::closeDown() {
    if (!moveState(kVTStateOpen, kVTStateClosing)) return;  // Close got there first
    NotifyStatus(kVTStateClosing, kVTStatusCloseBegin);
    const int fd = socket_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    setState(kVTStateClosed);
    NotifyStatus(kVTStateLink, kVTStatusConnectionEnded);
    ended_ = true;
}

void CVTSocket::Run() {
    peerClosed_ = false;
    const int fd = socket_.load();
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, kReceiveSliceMs);
        int received = 0;
        if (ready > 0 && fds[0].revents != 0) {
            if (kept_ >= kReceiveSize) {
                // The listener took nothing of a full buffer: that is an overflow, not
                // the peer closing; the stale bytes are dropped so reading goes on.
                vtSetLastError(kVTErrorBufferOverflow);
                NotifyError(kVTErrorBufferOverflow);
                kept_ = 0;
            }
            const ssize_t got =
                ::recv(fd, buffer_.data() + kept_, static_cast<std::size_t>(kReceiveSize - kept_),
                       MSG_DONTWAIT);
            if (got > 0) {
                received = static_cast<int>(got);
            } else if (got == 0) {
                peerClosed_ = true;
            } else if (errno == ECONNRESET || errno == ECONNABORTED || errno == EPIPE ||
                       errno == ENOTCONN || errno == ETIMEDOUT) {
                peerClosed_ = true;
            }
        }
        if (received > 0 || (kept_ > 0 && ready == 0)) {
            const int total = kept_ + received;
            int consumed = NotifyData(buffer_.data(), total);
            if (consumed < 0) consumed = 0;
            if (consumed > total) consumed = total;
            kept_ = total - consumed;
            if (kept_ > 0 && consumed > 0) {
                std::memmove(buffer_.data(), buffer_.data() + consumed,
                             static_cast<std::size_t>(kept_));
            }
        }
        if (IsStopRequested()) {
            if (peerClosed_) closeDown();
            return;
        }
        if (peerClosed_) {
            closeDown();
            return;
        }
    }
}
