#include "platform/files/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int ReadWholeFile(const std::filesystem::path& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[8192];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (error != 0) text.clear();
    return error;
}

}  // namespace platform
