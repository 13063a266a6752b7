/*
 * Keeps a program to one instance by holding an flock on a file in a folder private to the user.
 * tryAcquire finds or makes the folder, derives the file name from the lock's name, opens the file
 * and tries to lock it without waiting. The open descriptor is the lock: fd_ is set once flock has
 * succeeded, and release or the destructor gives it up. Folder errors travel as exceptions up to
 * tryAcquire, which turns them into kFailed with a text.
 */
#include "platform/instance/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace platform {
namespace {

// Different names can give one file: "a b" and "a_b" both become a_b.lock and so exclude each
// other.
std::string fileNameFor(const std::string& name) {
    std::string file;
    for (char ch : name) {
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                     (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
        file += plain ? ch : '_';
    }
    // An empty name becomes _.lock, and a leading dot gets an underscore before it, so the file is
    // not hidden.
    if (file.empty() || file.front() == '.') file.insert(0, "_");
    return file + ".lock";
}

// Reads errno, so call it before anything else can change it.
std::string systemError(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Creates `folder` private to the user, or checks that an existing one is: a folder
// (not a link) owned by the user, with group and other rights removed.
void ensurePrivateFolder(const std::filesystem::path& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(systemError("cannot create", folder));
    }
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
    if (lstat(folder.c_str(), &info) != 0)
        throw std::runtime_error(systemError("cannot read", folder));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        throw std::runtime_error(folder.string() + " is not a folder of this user");
    }
    // 077 picks the group and other bits: 0755 leaves 055 and is narrowed, 0700 leaves 0 and
    // stays.
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        throw std::runtime_error(systemError("cannot make private", folder));
    }
}

}  // namespace

std::filesystem::path InstanceLock::runtimeFolder() {
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is passed over, since it would depend on the current folder.
    if (runtime != nullptr && runtime[0] == '/') {
        folder = std::filesystem::path(runtime) / "vantorel";
    } else {
        folder = "/tmp/vantorel-" + std::to_string(getuid());
    }
    ensurePrivateFolder(folder);
    return folder;
}

InstanceLock::InstanceLock(std::string name) : name_(std::move(name)) {}

InstanceLock::~InstanceLock() {
    release();
}

InstanceLock::Result InstanceLock::tryAcquire() {
    if (held()) return Result::kAcquired;
    error_.clear();
    try {
        path_ = runtimeFolder() / fileNameFor(name_);
    } catch (const std::runtime_error& e) {
        error_ = e.what();
        return Result::kFailed;
    }
    // O_CLOEXEC matters for the lock too: a program started by exec would otherwise inherit the
    // descriptor and keep the lock alive.
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = systemError("cannot open", path_);
        return Result::kFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Taken from errno before close can overwrite it.
        bool busy = errno == EWOULDBLOCK;
        if (!busy) error_ = systemError("cannot lock", path_);
        close(fd);
        return busy ? Result::kHeldElsewhere : Result::kFailed;
    }
    fd_ = fd;
    return Result::kAcquired;
}

void InstanceLock::release() {
    if (fd_ < 0) return;
    // The file stays: removing it could let a second process lock a new file while
    // a third still holds the old one.
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

}  // namespace platform
