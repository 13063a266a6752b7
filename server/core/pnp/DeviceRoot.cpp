/*
 * Serves device interfaces out of a folder tree: folders are listed, inotify descriptors supply
 * the notices, and Unix sockets carry the messages. A watch has its inotify mask in place before
 * it is returned, and Take then empties its descriptor into changes. A connected socket passes to
 * SeqPacketIo, which owns it and lets one thread block in Read while others write or wake it.
 * BackendFromEnvironment picks this tree when the environment names a root, else the udev backend,
 * and DefaultBackend keeps that choice for the process.
 */
#include "server/core/pnp/DeviceRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/udev/SysfsAttribute.h"
#include "server/core/pnp/UdevMachine.h"
#include "server/core/threads/VTWakeFd.h"

namespace PnpDevice {

namespace {

// More than any hardware id list needs; the rest of a larger file is not read.
constexpr std::size_t kHardwareIdFileBytes = 4096;
// A write that the device does not take within this time (on the clock) fails.
constexpr int kWriteLimitMs = 5000;
// How long one look for room to write waits, in real time, before the clock is asked.
constexpr int kWriteSliceMs = 50;

// The entry's "io" socket: one sequenced packet per message.
class SeqPacketIo : public IDeviceIo {
  public:
    explicit SeqPacketIo(int fd) : fd_(fd) {}
    ~SeqPacketIo() override { ::close(fd_); }
    SeqPacketIo(const SeqPacketIo&) = delete;
    SeqPacketIo& operator=(const SeqPacketIo&) = delete;

    // Gives 0 or an errno value. The lock is held while waiting for room too, so a second writer's
    // time limit starts only once the first is done.
    int Write(const std::uint8_t* data, std::size_t length) override {
        std::lock_guard lock(writeMutex_);
        auto& clock = platform::Clock::current();
        const auto deadline = clock.deadlineAfter(std::chrono::milliseconds(kWriteLimitMs));
        while (true) {
            const ssize_t done = ::send(fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            // A packet goes out whole or not at all, so a short count is an error and the rest is
            // not sent on as a second message.
            if (done >= 0) return static_cast<std::size_t>(done) == length ? 0 : EIO;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
            const auto now = clock.now();
            // Asked only after a send found no room, so each message is tried at least once.
            if (now >= deadline) return ETIMEDOUT;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            // With 20 ms left the poll waits 20, not 50. A remainder below one millisecond is cut
            // to 0, and the lower bound of 1 keeps the loop from spinning. The poll's result is
            // not needed, as the next send tells.
            pollfd room = {fd_, POLLOUT, 0};
            ::poll(&room, 1, static_cast<int>(std::clamp<long long>(left, 1, kWriteSliceMs)));
        }
    }

    // Blocks without limit until a message, a wake or a failure. Gives the message's size, kWoken,
    // or -1 with `error` set; `error` is left alone otherwise. A peer that has closed reads as 0.
    long Read(std::uint8_t* data, std::size_t length, int& error) override {
        while (true) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return -1;
            }
            // The wake is looked at before the socket, so steady traffic cannot hold it off; a
            // message waiting meanwhile stays for the next Read.
            if (fds[1].revents != 0) {
                wake_.drain();
                return kWoken;
            }
            // With MSG_TRUNC the size of the whole message comes back, so a message of
            // another size than asked for is seen as such.
            const ssize_t got = ::recv(fd_, data, length, MSG_TRUNC | MSG_DONTWAIT);
            // Readiness may prove empty. Going back to poll, rather than blocking in recv, keeps
            // the thread where a wake can reach it.
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (got < 0) error = errno;
            return got;
        }
    }

    void Wake() override { wake_.signal(); }

  private:
    int fd_;
    std::mutex writeMutex_;
    VTWakeFd wake_;
};

// Also covers "." and "..", which readdir lists.
bool isAsideName(const char* name) {
    return name[0] == '.';
}

// Makes each missing folder of `path` (mode 0700); true when it is there afterwards.
bool makeFolders(const std::string& path) {
    // Starts at 1 to pass over a leading slash: "/a/b" makes "/a" at 2 and "/a/b" at 4.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what a plain file of that name gives, so the last part is checked to be a
    // folder.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads inotify events into notices.
class InotifyWatch : public IDeviceWatch {
  public:
    InotifyWatch(int fd, std::string folder, bool wholeDevice)
        : fd_(fd), folder_(std::move(folder)), wholeDevice_(wholeDevice) {}
    ~InotifyWatch() override { ::close(fd_); }
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;

    int fd() const override { return fd_; }

    std::vector<DeviceChange> Take() override {
        std::vector<DeviceChange> changes;
        // Events are read in place through a cast pointer, hence the alignment. The size holds at
        // least one event with the longest name, without which read would fail.
        alignas(inotify_event) char buffer[8192];
        while (true) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // The descriptor does not block, so an empty queue ends the loop here with EAGAIN.
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events vary in size: a 16-byte head with `len` 16 for the padded name moves on
                // by 32.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                noticeOf(*event, changes);
            }
        }
        return changes;
    }

  private:
    void noticeOf(const inotify_event& event, std::vector<DeviceChange>& changes) {
        if (wholeDevice_) {
            // The entry folder itself was taken away or renamed aside.
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 && !gone_) {
                gone_ = true;
                changes.push_back({DeviceChange::Kind::kHandleRemoveComplete, folder_});
            }
            return;
        }
        // Events without a name, plain files and entries still being built are passed over.
        // Renaming ".E1" to "E1" thus gives one arrival, its moved-from half being dropped;
        // renaming it back gives one removal.
        if (event.len == 0 || (event.mask & IN_ISDIR) == 0 || isAsideName(event.name)) return;
        const std::string path = folder_ + "/" + event.name;
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            changes.push_back({DeviceChange::Kind::kInterfaceArrival, path});
        } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            changes.push_back({DeviceChange::Kind::kInterfaceRemoval, path});
        }
    }

    int fd_;
    std::string folder_;
    bool wholeDevice_;
    // Set by the first removal, since a folder renamed aside and then deleted raises both events.
    bool gone_ = false;
};

// Null when the folder is missing or cannot be watched. The descriptor is closed by hand on that
// path, as no InotifyWatch owns it yet.
std::unique_ptr<IDeviceWatch> watchFolder(const std::string& folder, std::uint32_t mask,
                                          bool wholeDevice) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyWatch>(fd, folder, wholeDevice);
}

}  // namespace

// Slashes at the end are dropped, "/x//" becoming "/x". A lone "/" stays, or it would turn into
// the empty root that has no interfaces.
CDeviceRoot::CDeviceRoot(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string CDeviceRoot::PathFromEnvironment() {
    if (const char* root = std::getenv("VANTOREL_DEVICE_ROOT"); root != nullptr && *root != '\0') {
        return root;
    }
    return {};
}

std::string CDeviceRoot::ClassFolder(const std::string& classId) const {
    return root_.empty() ? std::string() : root_ + "/" + classId;
}

std::vector<std::string> CDeviceRoot::ListInterfaces(const std::string& classId) {
    std::vector<std::string> paths;
    const std::string folder = ClassFolder(classId);
    if (folder.empty()) return paths;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return paths;
    while (const dirent* entry = ::readdir(listing)) {
        if (isAsideName(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) paths.push_back(path);
    }
    ::closedir(listing);
    // readdir promises no order, so sorting keeps the list the same from call to call.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// "ab-1\r\ncd" gives "AB-1". With no terminator the search returns npos, the largest size, and min
// keeps the whole text. Only ASCII letters are raised, whatever the locale.
std::string CDeviceRoot::HardwareId(const std::string& path) {
    std::string text = platform::udev::sysfs::fileHead(path + "/hardware_id", kHardwareIdFileBytes);
    // The first id of the list: up to its end of line or terminating zero.
    text.resize(std::min(text.size(), text.find_first_of(std::string("\r\n\0", 3))));
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::unique_ptr<IDeviceWatch> CDeviceRoot::WatchClass(const std::string& classId) {
    const std::string folder = ClassFolder(classId);
    // The class folder is made when missing, so the first device is heard arriving.
    if (folder.empty() || !makeFolders(folder)) return nullptr;
    return watchFolder(folder, IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR,
                       false);
}

// A device that went away before this call gives null, not a later notice, so callers must handle
// both.
std::unique_ptr<IDeviceWatch> CDeviceRoot::WatchDevice(const std::string& path) {
    return watchFolder(path, IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR, true);
}

int CDeviceRoot::OpenEntryFolder(const std::string& path) {
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// At most 28 bytes with the terminating zero, even for a ten-digit descriptor, so it fits the 108
// bytes of sun_path that OpenDevice copies it into.
std::string CDeviceRoot::SocketPathIn(int folder) {
    return "/proc/self/fd/" + std::to_string(folder) + "/io";
}

std::unique_ptr<IDeviceIo> CDeviceRoot::OpenDevice(const std::string& path, OpenFailure& failure) {
    // Filled in first so that each failing return names its step. The text stays after a success
    // too, so the returned pointer tells the outcome.
    failure = {"cannot open " + path + "/io", 0};
    const int folder = OpenEntryFolder(path);
    if (folder < 0) {
        failure.error = errno;
        return nullptr;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = SocketPathIn(folder);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    int result = -1;
    if (fd >= 0) {
        int connected;
        do {
            connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (connected != 0 && errno == EINTR);
        if (connected == 0) result = fd;
    }
    // Saved before the closes below, which may overwrite errno.
    const int error = errno;
    if (result < 0 && fd >= 0) ::close(fd);
    ::close(folder);
    if (result < 0) {
        failure.error = error;
        return nullptr;
    }
    return std::make_unique<SeqPacketIo>(result);
}

std::unique_ptr<IDeviceBackend> BackendFromEnvironment() {
    const std::string root = CDeviceRoot::PathFromEnvironment();
    if (!root.empty()) return std::make_unique<CDeviceRoot>(root);
    return std::make_unique<CUdevMachine>();
}

// The first call makes the backend, once even if threads race for it; later changes to the
// environment have no effect.
IDeviceBackend& DefaultBackend() {
    static const std::unique_ptr<IDeviceBackend> backend = BackendFromEnvironment();
    return *backend;
}

}  // namespace PnpDevice
