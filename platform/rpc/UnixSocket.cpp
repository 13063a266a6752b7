#include "platform/rpc/UnixSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace platform::rpc {

namespace {

bool makeAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

timeval toTimeval(std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    // Zero would mean no limit at all.
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1000;
    return tv;
}

// The lock file beside the socket that makes check-and-bind one step, taken within
// `limit` (a holder is itself bounded, but may be stopped). Real time, like the
// kernel's bound on a connect: both guard against a stuck process, not protocol time.
int lockBeside(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const std::string lockPath = path.native() + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EAGAIN;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

int connectUnixSocket(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    sockaddr_un address{};
    if (!makeAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A server whose queue of waiting connections is full (alive but not accepting)
    // would hold a plain connect for good; the kernel bounds it by the send time-out.
    const timeval tv = toTimeval(limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int rc = 0;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno == EINPROGRESS ? EAGAIN : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const timeval none{};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    return fd;
}

ListeningSocket listenUnixSocket(const std::filesystem::path& path,
                                 std::chrono::milliseconds probeLimit) {
    ListeningSocket result;
    sockaddr_un address{};
    if (!makeAddress(path, address)) return result;
    const int lockFd = lockBeside(path, probeLimit);
    if (lockFd < 0) return result;
    int error = 0;
    if (const int probe = connectUnixSocket(path, probeLimit); probe >= 0) {
        ::close(probe);
        error = EADDRINUSE;
    } else if (errno == EAGAIN) {
        // Alive but stuck: its socket cannot be taken from it.
        error = EADDRINUSE;
    } else {
        ::unlink(path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct stat info {};
        if (fd < 0) {
            error = errno;
        } else if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                   ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0 ||
                   ::stat(path.c_str(), &info) != 0) {
            error = errno;
            ::close(fd);
        } else {
            result = {fd, info.st_dev, info.st_ino};
        }
    }
    ::close(lockFd);  // also frees the lock
    errno = error;
    return result;
}

void closeListeningSocket(ListeningSocket& socket, const std::filesystem::path& path) {
    if (socket.fd < 0) return;
    // Under the lock beside it, so no new server binds between the check and the
    // removal; without the lock (a stuck holder) the file is left: a later server
    // finds nobody answering there and replaces it.
    const int lockFd = lockBeside(path, std::chrono::milliseconds(1000));
    if (lockFd >= 0) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && info.st_dev == socket.device &&
            info.st_ino == socket.inode) {
            ::unlink(path.c_str());
        }
    }
    ::close(socket.fd);
    socket.fd = -1;
    if (lockFd >= 0) ::close(lockFd);
}

}  // namespace platform::rpc
