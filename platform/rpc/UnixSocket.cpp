#include "platform/rpc/UnixSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

int connectUnixSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    if (!makeAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc = 0;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int listenUnixSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    if (!makeAddress(path, address)) return -1;
    const std::string lockPath = path.native() + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return -1;
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    int result = -1;
    int error = 0;
    if (const int probe = connectUnixSocket(path); probe >= 0) {
        ::close(probe);
        error = EADDRINUSE;
    } else {
        ::unlink(path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
        } else if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                   ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
            error = errno;
            ::close(fd);
        } else {
            result = fd;
        }
    }
    ::close(lockFd);  // also frees the lock
    errno = error;
    return result;
}

}  // namespace platform::rpc
