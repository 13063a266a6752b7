#include "platform/files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// What is refused of a file's kind, or 0.
int kindRefused(mode_t mode) {
    if (S_ISDIR(mode)) return EISDIR;
    return S_ISREG(mode) ? 0 : kNotARegularFile;
}

}  // namespace

int ReadWholeFile(const std::filesystem::path& path, std::string& text, std::size_t limit) {
    text.clear();
    // Told apart before it is opened: opening a device may already do something, and
    // a FIFO without a writer would hold a blocking open for good.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return errno;
    if (const int refused = kindRefused(before.st_mode); refused != 0) return refused;
    if (static_cast<std::uintmax_t>(before.st_size) > limit) return kFileTooLarge;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    // The name may have been given to something else meanwhile.
    struct stat opened {};
    int error = ::fstat(fd, &opened) != 0 ? errno : kindRefused(opened.st_mode);
    char buffer[8192];
    while (error == 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        // A file that grows while it is read is still held to the limit.
        if (text.size() + static_cast<std::size_t>(got) > limit) {
            error = kFileTooLarge;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (error != 0) text.clear();
    return error;
}

std::string WholeFileErrorText(int error, std::size_t limit) {
    if (error == kNotARegularFile) return "is not a regular file";
    if (error == kFileTooLarge)
        return "is larger than " +
               (limit >= (std::size_t{1} << 20) ? std::to_string(limit >> 20) + " MiB"
                                                : std::to_string(limit) + " bytes") +
               ", more than such a file holds";
    return std::strerror(error);
}

}  // namespace platform
