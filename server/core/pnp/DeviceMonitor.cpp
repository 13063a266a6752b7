/*
 * Runs one thread that polls a class watch, a handle watch and a wake event, and passes each
 * notice to a virtual handler through Dispatch. Registering or unregistering swaps a watch under
 * `watchMutex_` and signals the event, so that the thread leaves its poll and picks up the new
 * pair. StopMonitor uses the same event to end the thread, and StartMonitor may then start
 * another.
 */
#include "server/core/pnp/DeviceMonitor.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace PnpDevice {

CDeviceMonitor::CDeviceMonitor(IDeviceBackend& backend) : backend_(backend) {}

CDeviceMonitor::~CDeviceMonitor() {
    StopMonitor();
}

bool CDeviceMonitor::StartMonitor() {
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) return false;
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    threadId_ = thread_.get_id();
    return true;
}

void CDeviceMonitor::StopMonitor() {
    // Joining from the monitor thread would wait for itself, so a handler must not stop or destroy
    // its own monitor.
    if (IsMonitorThread()) {
        std::fputs("CDeviceMonitor: destroyed from inside its own notice\n", stderr);
        std::abort();
    }
    std::lock_guard lock(threadMutex_);
    if (!thread_.joinable()) return;
    // Set before the signal: a thread woken first could drain the event, see no stop and poll
    // again, leaving the join waiting.
    stopping_ = true;
    wake_.signal();
    thread_.join();
    threadId_ = std::thread::id{};
    // Clears a signal the thread did not consume, so that it does not wake the next one for
    // nothing.
    wake_.drain();
}

bool CDeviceMonitor::IsMonitorThread() const {
    return threadId_.load() == std::this_thread::get_id();
}

void CDeviceMonitor::setWatch(std::shared_ptr<IDeviceWatch>& slot,
                              std::unique_ptr<IDeviceWatch> watch) {
    {
        std::lock_guard lock(watchMutex_);
        // The thread may still hold its own reference to the old watch, so a notice from it can
        // arrive after this returns unless the monitor was stopped first.
        slot = std::move(watch);
    }
    // The thread polls a fresh set of watches.
    wake_.signal();
}

bool CDeviceMonitor::RegisterInterfaceNotification(const std::string& classId) {
    auto watch = backend_.WatchClass(classId);
    const bool registered = watch != nullptr;
    setWatch(classWatch_, std::move(watch));
    return registered;
}

void CDeviceMonitor::UnregisterInterfaceNotification() {
    setWatch(classWatch_, nullptr);
}

bool CDeviceMonitor::RegisterHandleNotification(const std::string& path) {
    auto watch = backend_.WatchDevice(path);
    const bool registered = watch != nullptr;
    setWatch(handleWatch_, std::move(watch));
    return registered;
}

void CDeviceMonitor::UnregisterHandleNotification() {
    setWatch(handleWatch_, nullptr);
}

void CDeviceMonitor::Dispatch(const DeviceChange& change) {
    switch (change.kind) {
        case DeviceChange::Kind::kInterfaceArrival:
            OnInterfaceArrival(change.path);
            break;
        case DeviceChange::Kind::kInterfaceRemoval:
            OnInterfaceRemoval(change.path);
            break;
        case DeviceChange::Kind::kHandleQueryRemove:
            // A query that is agreed to counts as a pending removal too; a refused one goes no
            // further.
            if (OnHandleQueryRemove()) OnHandleRemovePending();
            break;
        case DeviceChange::Kind::kHandleRemovePending:
            OnHandleRemovePending();
            break;
        case DeviceChange::Kind::kHandleRemoveComplete:
            OnHandleRemoveComplete();
            break;
    }
}

void CDeviceMonitor::Run() {
    while (!stopping_) {
        // Shared copies keep both watches alive through the poll and Take, even when a slot is
        // replaced meanwhile.
        std::shared_ptr<IDeviceWatch> watches[2];
        {
            std::lock_guard lock(watchMutex_);
            watches[0] = classWatch_;
            watches[1] = handleWatch_;
        }
        // poll ignores a negative descriptor, so an empty slot keeps its place and watch `i` stays
        // at `fds[i + 1]`.
        pollfd fds[3] = {{wake_.fd(), POLLIN, 0},
                         {watches[0] ? watches[0]->fd() : -1, POLLIN, 0},
                         {watches[1] ? watches[1]->fd() : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stopping_) return;
        if (fds[0].revents != 0) wake_.drain();
        for (int i = 0; i < 2; ++i) {
            if (!watches[i] || fds[i + 1].revents == 0) continue;
            for (const auto& change : watches[i]->Take()) {
                // Checked before each notice, so a stop drops the rest of the batch.
                if (stopping_) return;
                Dispatch(change);
            }
        }
    }
}

}  // namespace PnpDevice
