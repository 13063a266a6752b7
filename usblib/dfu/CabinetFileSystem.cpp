/*
 * Gives libmspack its file, memory and message callbacks as one table of functions over POSIX
 * calls. openFile wraps a descriptor in a small heap block that libmspack carries around as an
 * opaque mspack_file. The read, write, seek and tell callbacks unwrap it again through fdOf, and
 * closeFile gives back both the descriptor and the block.
 */
#include "usblib/dfu/CabinetFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dfu {
namespace {

// What our files are behind libmspack's opaque handle type.
struct CabinetFile {
    int fd;
};

int fdOf(mspack_file* file) {
    return reinterpret_cast<CabinetFile*>(file)->fd;
}

mspack_file* openFile(mspack_system*, const char* filename, int mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case MSPACK_SYS_OPEN_READ:
            flags |= O_RDONLY;
            break;
        case MSPACK_SYS_OPEN_WRITE:
            // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of hanging
            // until one appears.
            flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK;
            break;
        default:  // the cabinet reader never updates or appends
            return nullptr;
    }
    int fd;
    do {
        fd = ::open(filename, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat info {};
    // The check runs on the open descriptor rather than on the name, so it judges the very file
    // that will be written. Files opened for reading may be of any kind.
    if (mode == MSPACK_SYS_OPEN_WRITE && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return nullptr;
    }
    auto* file = static_cast<CabinetFile*>(std::malloc(sizeof(CabinetFile)));
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    return reinterpret_cast<mspack_file*>(file);
}

void closeFile(mspack_file* file) {
    if (!file) return;
    ::close(fdOf(file));
    std::free(file);
}

int readFile(mspack_file* file, void* buffer, int bytes) {
    if (!file || bytes < 0) return -1;
    ssize_t done;
    do {
        done = ::read(fdOf(file), buffer, static_cast<size_t>(bytes));
    } while (done < 0 && errno == EINTR);
    // 0 means end of file and -1 an error; a short count is passed on as it is.
    return static_cast<int>(done);
}

int writeFile(mspack_file* file, void* buffer, int bytes) {
    if (!file || bytes < 0) return -1;
    const char* at = static_cast<const char*>(buffer);
    int left = bytes;
    // write may take fewer bytes than asked: of 10 bytes it may take 6, and the next round sends
    // the remaining 4 from at + 6. A result of 0 counts as failure, since retrying it could loop
    // forever.
    while (left > 0) {
        ssize_t done = ::write(fdOf(file), at, static_cast<size_t>(left));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return -1;
        at += done;
        left -= static_cast<int>(done);
    }
    return bytes;
}

int seekFile(mspack_file* file, off_t offset, int mode) {
    if (!file) return -1;
    int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                 : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                               : SEEK_END;
    // lseek answers the new position, while libmspack expects 0 for success, so position 500
    // becomes 0.
    return ::lseek(fdOf(file), offset, whence) < 0 ? -1 : 0;
}

off_t tellFile(mspack_file* file) {
    return file ? ::lseek(fdOf(file), 0, SEEK_CUR) : -1;
}

void message(mspack_file*, const char*, ...) {}

void* allocate(mspack_system*, size_t bytes) {
    return std::malloc(bytes);
}

void release(void* pointer) {
    std::free(pointer);
}

// libmspack passes the source first, the reverse of memmove's order.
void copy(void* source, void* target, size_t bytes) {
    std::memmove(target, source, bytes);
}

}  // namespace

mspack_system* CabinetFileSystem() {
    // The entries are positional and must follow the member order of mspack_system.
    static mspack_system system{openFile, closeFile, readFile, writeFile, seekFile, tellFile,
                                message,  allocate,  release,  copy,      nullptr};
    return &system;
}

}  // namespace dfu
