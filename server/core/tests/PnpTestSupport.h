/*
 * Builds a throwaway tree of device folders for tests and plays the device's end of the sockets in
 * it. The path that publish() returns is the key accept() and unplug() take. Listening descriptors
 * stay in one map from publishing until unplug() or destruction. The free functions exchange whole
 * messages over a descriptor such as the one accept() returns.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "server/core/pnp/DeviceRoot.h"

namespace pnp_test {

// A device root in a temporary folder, with devices published into it the way the
// simulator does: built aside, then renamed in.
class TemporaryDeviceRoot {
  public:
    TemporaryDeviceRoot() {
        // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer, not a
        // literal.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantorel-devices-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryDeviceRoot() {
        // Closing a Unix socket leaves its file on disk; remove_all below clears that with the
        // rest.
        for (const auto& [path, fd] : listeners_) ::close(fd);
        std::filesystem::remove_all(root_);
    }
    // A copy would close the same descriptors and delete the same folder a second time.
    TemporaryDeviceRoot(const TemporaryDeviceRoot&) = delete;
    TemporaryDeviceRoot& operator=(const TemporaryDeviceRoot&) = delete;

    const std::string& path() const { return root_; }
    std::string classFolder(const std::string& classId = "audio") const {
        return root_ + "/" + classId;
    }

    // Publishes an entry; `openable` gives it a listening "io" socket.
    std::string publish(const std::string& entry, const std::string& hardwareId,
                        bool openable = true, const std::string& classId = "audio") {
        std::filesystem::create_directories(classFolder(classId));
        // The dotted folder sits beside the final one, so the rename stays on one file system and
        // the entry appears in one step.
        const std::string aside = classFolder(classId) + "/." + entry;
        const std::string path = classFolder(classId) + "/" + entry;
        std::filesystem::create_directories(aside);
        std::ofstream(aside + "/hardware_id") << hardwareId << "\n";
        int listener = -1;
        if (openable) {
            // The socket address is made from this descriptor, so the folder stays open until bind
            // has run.
            const int folder = PnpDevice::CDeviceRoot::OpenEntryFolder(aside);
            listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string socketPath = PnpDevice::CDeviceRoot::SocketPathIn(folder);
            std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
            if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                    0 ||
                ::listen(listener, 4) != 0) {
                ::close(listener);
                // The entry is still published after a failure here, but accept() then returns -1
                // at once.
                listener = -1;
            }
            ::close(folder);
        }
        // A bound Unix socket belongs to its file, not to the path used in bind, so it stays
        // reachable after the rename.
        std::filesystem::rename(aside, path);
        if (listener >= 0) listeners_[path] = listener;
        return path;
    }

    // Takes the entry away as the simulator does: renamed aside, then removed.
    void unplug(const std::string& path) {
        if (auto known = listeners_.find(path); known != listeners_.end()) {
            ::close(known->second);
            listeners_.erase(known);
        }
        const auto entry = std::filesystem::path(path);
        // "audio/mic" becomes "audio/.mic.gone", so the entry vanishes whole instead of file by
        // file.
        const auto aside = entry.parent_path() / ("." + entry.filename().string() + ".gone");
        std::filesystem::rename(entry, aside);
        std::filesystem::remove_all(aside);
    }

    // The device's end of the next connection to the entry (-1 after 5 s without one).
    int accept(const std::string& path) {
        const auto known = listeners_.find(path);
        if (known == listeners_.end()) return -1;
        pollfd ready = {known->second, POLLIN, 0};
        if (::poll(&ready, 1, 5000) != 1) return -1;
        // The caller owns this descriptor and must close it; the destructor closes listeners only.
        return ::accept4(known->second, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    std::string root_;
    std::map<std::string, int> listeners_;
};

// One message from the host, bounded in real time; empty after 5 s.
inline std::vector<std::uint8_t> receiveMessage(int fd, int timeoutMs = 5000) {
    pollfd ready = {fd, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1) return {};
    // On a SOCK_SEQPACKET socket one recv takes one message and drops what does not fit the
    // buffer.
    std::vector<std::uint8_t> message(65536);
    const ssize_t got = ::recv(fd, message.data(), message.size(), 0);
    // A closed peer (0) and an error (-1) both give an empty result, just like a timeout.
    message.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return message;
}

inline bool sendMessage(int fd, const std::vector<std::uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into a false result; otherwise SIGPIPE could end
    // the test process.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

}  // namespace pnp_test
