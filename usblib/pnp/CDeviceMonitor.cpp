/*
 * Carries device changes from whichever thread calls post() to a thread owned by the monitor:
 * post() queues them, run() takes them one at a time and Dispatch() picks the virtual event. Three
 * locks divide the state: queueMutex_ guards the queue and stopping_, registrationMutex_ the two
 * registration numbers, and lock_ is held while an event runs. stopping_ is never cleared, so a
 * stopped monitor takes no further changes or registrations.
 */
#include "usblib/pnp/CDeviceMonitor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "usblib/pnp/DevicePath.h"

namespace pnp {
namespace {

std::atomic<int> liveMonitors{0};

}  // namespace

CDeviceMonitor::CDeviceMonitor(sys::IUsbHost& host) : host_(host) {
    ++liveMonitors;
    // The thread starts before the derived constructors have run. It stays in its wait until
    // something is queued, so registration belongs after the object is complete.
    thread_ = std::thread([this] { run(); });
}

CDeviceMonitor::~CDeviceMonitor() {
    StopMonitor();
    --liveMonitors;
}

int CDeviceMonitor::LiveMonitors() {
    return liveMonitors.load();
}

bool CDeviceMonitor::RegisterNotification(const sys::Guid& interfaceClass) {
    std::lock_guard guard(registrationMutex_);
    if (interfaceRegistration_ != 0) host_.unregisterNotification(interfaceRegistration_);
    interfaceRegistration_ = 0;
    {
        // StopMonitor sets the flag before it takes registrationMutex_, held here. A registration
        // therefore either sees the flag, or finishes first and is withdrawn by
        // UnregisterNotifications.
        std::lock_guard queueGuard(queueMutex_);
        if (stopping_) return false;
    }
    interfaceRegistration_ = host_.registerInterfaceNotification(interfaceClass, this);
    return interfaceRegistration_ != 0;
}

bool CDeviceMonitor::RegisterHandleNotification(sys::IDeviceHandle& handle) {
    std::lock_guard guard(registrationMutex_);
    if (handleRegistration_ != 0) host_.unregisterNotification(handleRegistration_);
    handleRegistration_ = 0;
    {
        std::lock_guard queueGuard(queueMutex_);
        if (stopping_) return false;
    }
    handleRegistration_ = host_.registerHandleNotification(handle, this);
    return handleRegistration_ != 0;
}

void CDeviceMonitor::UnregisterNotifications() {
    std::lock_guard guard(registrationMutex_);
    if (interfaceRegistration_ != 0) host_.unregisterNotification(interfaceRegistration_);
    if (handleRegistration_ != 0) host_.unregisterNotification(handleRegistration_);
    interfaceRegistration_ = 0;
    handleRegistration_ = 0;
}

void CDeviceMonitor::StopMonitor() {
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // The event in progress holds this monitor's lock and returns into its
        // members: going on would use freed memory.
        std::fputs("pnp::CDeviceMonitor destroyed from inside its own event\n", stderr);
        std::abort();
    }
    {
        std::lock_guard queueGuard(queueMutex_);
        // Set before the registrations are withdrawn, so a change posted meanwhile is dropped
        // instead of queued.
        stopping_ = true;
    }
    UnregisterNotifications();
    std::deque<sys::DeviceChange> dropped;
    {
        std::lock_guard queueGuard(queueMutex_);
        dropped.swap(queue_);
    }
    queueChanged_.notify_all();
    // A second call finds the thread no longer joinable and skips the join.
    if (thread_.joinable()) thread_.join();
}

void CDeviceMonitor::post(sys::DeviceChange change) {
    {
        std::lock_guard queueGuard(queueMutex_);
        if (stopping_) return;
        queue_.push_back(std::move(change));
    }
    queueChanged_.notify_one();
}

void CDeviceMonitor::run() {
    for (;;) {
        sys::DeviceChange change;
        {
            // Waiting for work, not for time: no clock involved.
            std::unique_lock queueLock(queueMutex_);
            queueChanged_.wait(queueLock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping goes before queued work: changes still waiting are not delivered.
            if (stopping_) return;
            change = std::move(queue_.front());
            queue_.pop_front();
        }
        // Only the device-event range reaches the dispatcher.
        if ((change.event & 0x8000) != 0 && (change.event & 0x4000) == 0) Dispatch(change);
    }
}

// run() discards this answer, so a refusal from onHandleEvent reaches only a direct caller of
// Dispatch.
std::uint32_t CDeviceMonitor::Dispatch(const sys::DeviceChange& change) {
    switch (change.headerType) {
        case sys::kHeaderDeviceInterface:
            return onInterfaceEvent(change);
        case sys::kHeaderHandle:
            return onHandleEvent(change);
        default:
            return 1;
    }
}

std::uint32_t CDeviceMonitor::onInterfaceEvent(const sys::DeviceChange& change) {
    // The lock is recursive, so an event may call members that take it again on this thread.
    std::lock_guard guard(lock_);
    std::string path = UpperPath(change.path);
    if (change.event == sys::kDeviceArrival)
        OnDeviceArrival(path);
    else if (change.event == sys::kDeviceRemoveComplete)
        OnDeviceRemoval(path);
    return 1;
}

std::uint32_t CDeviceMonitor::onHandleEvent(const sys::DeviceChange& change) {
    std::lock_guard guard(lock_);
    switch (change.event) {
        case sys::kDeviceQueryRemove:
            if (!CanRemove()) return kBroadcastQueryDeny;
            OnQueryRemove();
            break;
        case sys::kDeviceRemovePending:
            // A removal that is first queried and then pending calls OnQueryRemove twice, so
            // overrides must bear a repeat.
            OnQueryRemove();
            break;
        case sys::kDeviceRemoveComplete:
            OnHandleRemoved();
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace pnp
