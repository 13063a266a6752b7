#include "updater/core/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>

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

}  // namespace

bool AtomicFileWriter::Replace(const std::filesystem::path& file, std::string_view bytes) {
    std::string temporary = file.string() + ".XXXXXX";
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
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
