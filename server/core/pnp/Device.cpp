#include "server/core/pnp/Device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/clock/Clock.h"

namespace PnpDevice {

namespace {

// How long one look for room to write waits, in real time, before the clock is asked.
constexpr int kWriteSliceMs = 50;

}  // namespace

CDevice::CDevice(IDeviceBackend& backend, std::string path)
    : CDeviceMonitor(backend), path_(std::move(path)) {
    fd_ = backend.OpenDevice(path_);
    if (fd_ >= 0) RegisterHandleNotification(path_);
}

CDevice::~CDevice() {
    StopReading();
    StopMonitor();
    UnregisterHandleNotification();
    if (fd_ >= 0) ::close(fd_);
}

bool CDevice::Write(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (fd_ < 0) return OnWriteComplete(bytes, 0, kErrorInvalidHandle);
    int error = 0;
    std::size_t written = 0;
    {
        std::lock_guard lock(writeMutex_);
        auto& clock = platform::Clock::current();
        const auto deadline = clock.deadlineAfter(std::chrono::milliseconds(kWriteLimitMs));
        while (true) {
            const ssize_t done = ::send(fd_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (done >= 0) {
                written = static_cast<std::size_t>(done);
                if (written != length) error = EIO;
                break;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error = errno;
                break;
            }
            const auto now = clock.now();
            if (now >= deadline) {
                error = ETIMEDOUT;
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            pollfd room = {fd_, POLLOUT, 0};
            ::poll(&room, 1, static_cast<int>(std::clamp<long long>(left, 1, kWriteSliceMs)));
        }
    }
    return OnWriteComplete(bytes, written, error);
}

bool CDevice::StartReading(CReadRequestQueue* queue, std::uint32_t requestLength) {
    std::lock_guard lock(readerMutex_);
    if (fd_ < 0 || queue == nullptr || reading_.load()) return false;
    if (reader_.joinable()) reader_.join();  // one that ended by itself
    // The reader has a handle of its own on the device, closed when it ends.
    const int readFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (readFd < 0) return false;
    queue->Drain();
    if (requestLength == ReadRequest::kBlockBytes) {
        ReadRequest first;
        first.sequence = ++sequence_;
        first.length = requestLength;
        queue->Push(first);
    }
    stopRead_ = false;
    readWake_.drain();
    reading_ = true;
    reader_ = std::thread([this, readFd, queue] { ReadLoop(readFd, queue); });
    readerId_ = reader_.get_id();
    return true;
}

void CDevice::StopReading() {
    stopRead_ = true;
    readWake_.signal();
    if (readerId_.load() == std::this_thread::get_id()) return;
    JoinReader();
}

void CDevice::JoinReader() {
    std::lock_guard lock(readerMutex_);
    if (reader_.joinable()) reader_.join();
    readerId_ = std::thread::id{};
    readWake_.drain();
}

void CDevice::ReadLoop(int fd, CReadRequestQueue* queue) {
    while (true) {
        auto request = queue->Front();
        if (!request) break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {readWake_.fd(), POLLIN, 0}};
        if (!stopRead_ && ::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
        if (stopRead_) {
            OnReadComplete(request->data.data(), 0, kErrorOperationAborted);
            break;
        }
        const std::size_t want = std::min<std::size_t>(request->length, request->data.size());
        // With MSG_TRUNC the size of the whole message comes back, so a message of
        // another size than asked for is seen as such.
        const ssize_t got = ::recv(fd, request->data.data(), want, MSG_TRUNC | MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        const int error = got < 0 ? errno : 0;
        const std::size_t count = got < 0 ? 0 : static_cast<std::size_t>(got);
        const bool goOn = OnReadComplete(request->data.data(), count, error);
        // A failed read or a device that closed its end ends the reader.
        if (got <= 0 || !goOn) break;
    }
    ::close(fd);
    reading_ = false;
}

}  // namespace PnpDevice
