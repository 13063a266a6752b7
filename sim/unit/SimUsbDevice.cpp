/*
 * Plugs a simulated unit into a folder tree as a USB device and carries bytes between connected
 * hosts and the unit. start builds the entry with its listening socket and launches acceptLoop,
 * which gives each connection a SimSession, a socket pair and a thread running serve. serve passes
 * host packets to the session as a byte stream and sends the session's frames back through
 * blocksOf. The accept thread and the link threads poll one waker that none of them reads, so a
 * single wake reaches them all. stop joins the acceptor before it takes the links, or a new link
 * could slip in behind it.
 */
#include "sim/unit/SimUsbDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace sim {

// One host connection with its session and thread. It lives behind a unique_ptr because serve
// holds a reference to it while the list around it changes.
struct SimUsbDevice::Link {
    int device = -1;   // the host's connection
    int unitEnd = -1;  // our end of the stream the session reads and writes
    std::shared_ptr<SimSession> session;
    std::thread thread;
    // Set by serve as its last act, so acceptLoop can tell which threads it can join without
    // waiting on a live host.
    std::atomic<bool> done{false};

    // The join comes first because serve uses both descriptors until it returns; closed earlier,
    // their numbers could be reused under it.
    void end() {
        if (thread.joinable()) thread.join();
        session.reset();
        if (device >= 0) ::close(device);
        if (unitEnd >= 0) ::close(unitEnd);
        device = unitEnd = -1;
    }
};

namespace {

// The device class folder of the server's USB hunter.
constexpr char kClassFolder[] = "audio";

unsigned productOf(SimModel model) {
    switch (model) {
        case kModelQ47:
            return 0x0011;
        case kModelQ45:
            return 0x0017;
        case kModelNimbra:
            return 0x0019;
    }
    // A model outside the three cases shows up as product 0000 in the hardware id and the entry
    // name.
    return 0;
}

// Creates the socket file "io" inside the folder. The folder's descriptor matters only while bind
// resolves the path, so it is closed whatever the result.
bool bindThroughFolder(int socket, const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Through the folder's descriptor: no limit on the length of the root's path.
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/io", dir);
    const bool bound =
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(dir);
    return bound;
}

}  // namespace

SimUsbDevice::SimUsbDevice(SimUnit& unit) : unit_(unit) {}

SimUsbDevice::~SimUsbDevice() {
    stop();
}

std::string SimUsbDevice::hardwareId(SimModel model) {
    char text[64];
    std::snprintf(text, sizeof text, "USB\\VID_7A3C&PID_%04X&REV_0100", productOf(model));
    return text;
}

bool SimUsbDevice::start(const std::string& root) {
    namespace fs = std::filesystem;
    // A Q45 with uid 0x1234 gives "usb-vid_7a3c-pid_0017-00001234"; the hardware id writes the
    // same product in upper case.
    char entry[64];
    std::snprintf(entry, sizeof entry, "usb-vid_7a3c-pid_%04x-%08x",
                  productOf(unit_.config().model), static_cast<unsigned>(unit_.config().uid));
    const fs::path folder = fs::path(root) / kClassFolder;
    const fs::path aside = folder / (std::string(".") + entry);
    const fs::path target = folder / entry;
    std::error_code error;
    fs::create_directories(folder, error);
    // A leftover folder would make create_directory return false, so it is removed first. Errors
    // of these two calls are not checked here because a missing parent makes the next step fail as
    // well.
    fs::remove_all(aside, error);
    if (!fs::create_directory(aside, error)) return false;
    std::ofstream(aside / "hardware_id") << hardwareId(unit_.config().model) << "\n";
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // Listening starts before the rename, so a host that connects as soon as it sees the entry
    // waits in the backlog until the accept thread runs.
    if (listener_ < 0 || !bindThroughFolder(listener_, aside.string()) ||
        ::listen(listener_, 4) != 0) {
        stop();
        fs::remove_all(aside, error);
        return false;
    }
    // A stale entry of an earlier run that did not end cleanly is replaced.
    fs::remove_all(target, error);
    // The bound socket keeps working when its folder is renamed. path_ is set only after this
    // succeeds, so the stop call on failure has no entry to move.
    fs::rename(aside, target, error);
    if (error) {
        stop();
        fs::remove_all(aside, error);
        return false;
    }
    path_ = target.string();
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

// A repeated call, such as the destructor's after an explicit stop, finds an empty path, no thread
// and no listener, and so has nothing left to undo.
void SimUsbDevice::stop() {
    namespace fs = std::filesystem;
    std::error_code error;
    std::string gone;
    if (!path_.empty()) {
        // Renamed aside first: the host hears the device go as one step.
        const fs::path entry(path_);
        gone = (entry.parent_path() / ("." + entry.filename().string() + ".gone")).string();
        fs::rename(entry, gone, error);
        path_.clear();
    }
    waker_.wake();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::unique_ptr<Link>> links;
    {
        std::lock_guard lock(linksMutex_);
        // Swapped out under the lock and ended outside it, so the joins do not hold the mutex.
        links.swap(links_);
    }
    for (auto& link : links) link->end();
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
    if (!gone.empty()) fs::remove_all(gone, error);
}

void SimUsbDevice::acceptLoop() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the listener, so a connection that arrives during stop is not taken up.
        if (fds[1].revents != 0) return;
        const int device = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (device < 0) continue;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ::close(device);
            continue;
        }
        auto link = std::make_unique<Link>();
        link->device = device;
        link->unitEnd = pair[0];
        // The unit reads and answers its frames as on a serial line.
        link->session = std::make_shared<SimSession>(unit_, pair[1], SimSession::Kind::kSerial);
        link->session->start();
        Link* served = link.get();
        std::lock_guard lock(linksMutex_);
        // Links the host has let go of are ended as new ones come.
        std::erase_if(links_, [](const std::unique_ptr<Link>& old) {
            if (!old->done) return false;
            old->end();
            return true;
        });
        // The raw pointer stays good when link moves into the list, since only the unique_ptr
        // moves and not the Link itself.
        link->thread = std::thread([this, served] { serve(*served); });
        links_.push_back(std::move(link));
    }
}

// Takes whole frames off the front of pending and leaves an unfinished one there for a later call.
// Each frame is padded by itself, so no block mixes bytes of two frames.
std::vector<Bytes> SimUsbDevice::blocksOf(Bytes& pending) {
    std::vector<Bytes> blocks;
    while (!pending.empty()) {
        const auto found = SimFrame::find(pending.data(), pending.size());
        if (found.scan == SimFrame::Scan::kNone) {
            pending.clear();
            break;
        }
        if (found.scan == SimFrame::Scan::kIncomplete) {
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(found.start));
            break;
        }
        if (found.scan == SimFrame::Scan::kBad) {
            // Steps over one byte only, so a good frame that begins inside the bad one is still
            // found.
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(found.start + 1));
            continue;
        }
        Bytes frame(pending.begin() + static_cast<long>(found.start),
                    pending.begin() + static_cast<long>(found.start + found.length));
        pending.erase(pending.begin(),
                      pending.begin() + static_cast<long>(found.start + found.length));
        // Rounds the size up to whole blocks: 20 bytes become (20 + 15) / 16 * 16 = 32, two
        // blocks, while 16 bytes stay 16.
        frame.resize((frame.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes, 0);
        for (std::size_t at = 0; at < frame.size(); at += kBlockBytes) {
            blocks.emplace_back(frame.begin() + static_cast<long>(at),
                                frame.begin() + static_cast<long>(at + kBlockBytes));
        }
    }
    return blocks;
}

void SimUsbDevice::serve(Link& link) {
    Bytes pending;
    std::vector<std::uint8_t> buffer(65536);
    bool hostGone = false;
    std::chrono::steady_clock::time_point giveUp;
    while (true) {
        if (hostGone && (link.session->finished() || std::chrono::steady_clock::now() > giveUp)) {
            break;
        }
        pollfd fds[3] = {{link.device, static_cast<short>(hostGone ? 0 : POLLIN), 0},
                         {link.unitEnd, POLLIN, 0},
                         {waker_.fd(), POLLIN, 0}};
        // Once the host has gone the unit only finishes what it was sent, looked at in
        // short turns; a unit that never does is given up after a while.
        const int ready = ::poll(fds, 3, hostGone ? 20 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        if (fds[2].revents != 0) break;
        // Skipped once the host has gone, so giveUp is set a single time and cannot be pushed
        // back.
        if (!hostGone && fds[0].revents != 0) {
            // One whole packet from the host, handed to the unit as its byte stream.
            const ssize_t got = ::recv(link.device, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                // The host let go: the unit still reads what reached it before, then
                // its session ends.
                hostGone = true;
                giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                link.session->endWithInput();
                ::shutdown(link.unitEnd, SHUT_WR);
                continue;
            }
            // A short or failed send would leave a hole in the unit's byte stream, so the link
            // ends. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
            if (got > 0 && ::send(link.unitEnd, buffer.data(), static_cast<std::size_t>(got),
                                  MSG_NOSIGNAL) != got) {
                break;
            }
        }
        // The unit's output is still drained after the host has gone, so a full socket buffer does
        // not hold the session up; the blocks are then dropped.
        if (fds[1].revents != 0) {
            const ssize_t got = ::recv(link.unitEnd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (got > 0) pending.insert(pending.end(), buffer.begin(), buffer.begin() + got);
            for (const auto& block : blocksOf(pending)) {
                if (!hostGone &&
                    ::send(link.device, block.data(), block.size(), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
        }
    }
    // The host sees its device end; the unit no longer reports to this link.
    ::shutdown(link.device, SHUT_RDWR);
    // The descriptors stay open here, as Link::end closes them after the join.
    link.session->stop();
    link.done = true;
}

}  // namespace sim
