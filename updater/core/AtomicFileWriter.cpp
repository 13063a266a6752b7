#include "updater/core/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace updater {
namespace {

std::mutex& observerLock() {
    static std::mutex lock;
    return lock;
}

AtomicFileWriter::WriteObserver& observerSlot() {
    static AtomicFileWriter::WriteObserver observer;
    return observer;
}

void notifyWritten(std::size_t written) {
    AtomicFileWriter::WriteObserver observer;
    {
        std::lock_guard<std::mutex> guard(observerLock());
        observer = observerSlot();
    }
    if (observer) observer(written);
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closing can report a failed write-back, so its result counts.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t piece = std::min(AtomicFileWriter::kPieceSize, bytes.size() - written);
        const ssize_t done = ::write(fd, bytes.data() + written, piece);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        written += static_cast<std::size_t>(done);
        notifyWritten(written);
    }
    return true;
}

// The process's file-creation mask, read without changing it (umask() would, for a
// moment, for every thread); 022 when the kernel does not tell.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0) continue;
        try {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
        } catch (const std::exception&) {
            break;
        }
    }
    return 022;
}

// A temporary's name: hidden, then the file's name, then our mark and six random
// letters and digits (".hardware.xml.~save-a1B2c3"). No user names a backup or a
// dated copy so, and clean-up takes nothing else.
constexpr std::string_view kTemporaryMark = ".~save-";
constexpr std::size_t kRandomLetters = 6;

std::string temporaryPrefix(const std::string& base) {
    return "." + base + std::string(kTemporaryMark);
}

// Whether `path` still names the file open as `fd`.
bool namesOpenFile(const std::string& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A temporary file beside `file`, locked for as long as it is open, so that
// RemoveLeftovers of another process can tell it from one whose writer died. Made
// again when such a cleanup took it between its making and its locking.
int openLockedTemporary(const std::filesystem::path& file, std::string& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = (file.parent_path() / temporaryPrefix(file.filename().string())).string() +
                    std::string(kRandomLetters, 'X');
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        int locked = -1;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0 && namesOpenFile(temporary, fd)) return fd;
        ::close(fd);
        if (locked != 0) {
            ::unlink(temporary.c_str());
            return -1;
        }
    }
    return -1;
}

// The name of a temporary file of `base`: our prefix, then the six letters and digits
// the temporary name got.
bool isTemporaryName(const std::string& name, const std::string& base) {
    const std::string prefix = temporaryPrefix(base);
    if (name.size() != prefix.size() + kRandomLetters || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

}  // namespace

void AtomicFileWriter::RemoveLeftovers(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    const std::string base = file.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryName(name, base)) continue;
        const std::string path = entry.path().string();
        Descriptor candidate(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (candidate.get() < 0) continue;
        struct stat info {};
        // Only plain files of this user; a save still running holds the lock.
        if (::fstat(candidate.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || ::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        if (namesOpenFile(path, candidate.get())) ::unlink(path.c_str());
    }
}

bool AtomicFileWriter::Replace(const std::filesystem::path& file, std::string_view bytes) {
    std::string temporary;
    Descriptor out(openLockedTemporary(file, temporary));
    if (out.get() < 0) return false;

    struct stat existing {};
    // A new file gets what any program's new file gets: 0666 less the umask.
    const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                             : (0666 & ~currentUmask());
    const bool written =
        ::fchmod(out.get(), mode) == 0 && writeAll(out.get(), bytes) && ::fsync(out.get()) == 0;
    if (!out.close() || !written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must reach the disk too.
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
    return true;
}

void AtomicFileWriter::SetWriteObserver(WriteObserver observer) {
    std::lock_guard<std::mutex> guard(observerLock());
    observerSlot() = std::move(observer);
}

}  // namespace updater
