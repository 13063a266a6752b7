#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "usblib/system/IUsbHost.h"

namespace pnp {

// Answer to a query-remove that a monitor refuses.
inline constexpr std::uint32_t kBroadcastQueryDeny = 0x424D5144;

// Receives the host's device-change broadcasts on a thread of its own and hands
// them, one at a time and under the monitor's lock, to the virtual events.
//
// The monitor thread calls virtual functions, so the most-derived class must call
// StopMonitor() first thing in its destructor; the base destructor only joins a
// thread that was already stopped. A monitor must not be destroyed (nor stopped)
// from inside one of its own events: its thread would go on using the freed object
// on the way out of the event, so that is refused at once with an abort.
class CDeviceMonitor : private sys::IDeviceChangeSink {
  public:
    explicit CDeviceMonitor(sys::IUsbHost& host);
    virtual ~CDeviceMonitor();
    CDeviceMonitor(const CDeviceMonitor&) = delete;
    CDeviceMonitor& operator=(const CDeviceMonitor&) = delete;

    virtual void OnDeviceArrival(const std::string& path) = 0;
    virtual void OnHandleRemoved() = 0;
    virtual void OnDeviceRemoval(const std::string& path) = 0;
    virtual bool CanRemove() = 0;
    virtual void OnQueryRemove() = 0;

    // Replaces the interface-class registration; false when the host refused it.
    bool RegisterNotification(const sys::Guid& interfaceClass);
    // Adds broadcasts for the device behind `handle`.
    bool RegisterHandleNotification(sys::IDeviceHandle& handle);
    void UnregisterNotifications();

    // What the monitor's window answers to one broadcast (also used by tests).
    std::uint32_t Dispatch(const sys::DeviceChange& change);

    static int LiveMonitors();

  protected:
    sys::IUsbHost& host() { return host_; }
    std::recursive_mutex& monitorLock() { return lock_; }

    // Withdraws the registrations and joins the monitor thread; events still queued
    // are dropped. Safe to call more than once; never from the monitor's own thread.
    void StopMonitor();

  private:
    void post(sys::DeviceChange change) override;
    void run();
    std::uint32_t onInterfaceEvent(const sys::DeviceChange& change);
    std::uint32_t onHandleEvent(const sys::DeviceChange& change);

    sys::IUsbHost& host_;
    std::recursive_mutex lock_;
    std::mutex registrationMutex_;
    std::uint64_t interfaceRegistration_ = 0;
    std::uint64_t handleRegistration_ = 0;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<sys::DeviceChange> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pnp
