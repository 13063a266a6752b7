#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/core/pnp/DeviceBackend.h"
#include "server/core/threads/VTWakeFd.h"

namespace PnpDevice {

// The root of the device classes and devices: a thread of its own that hears the
// backend's notices for this instance and turns them into virtual calls, one at a time.
//
// The thread runs from StartMonitor, which the fully built owner calls, until
// StopMonitor, which the most derived destructor calls first: a notice never reaches
// an object that is half made or half gone. Notices that come meanwhile wait.
class CDeviceMonitor {
  public:
    explicit CDeviceMonitor(IDeviceBackend& backend);
    virtual ~CDeviceMonitor();
    CDeviceMonitor(const CDeviceMonitor&) = delete;
    CDeviceMonitor& operator=(const CDeviceMonitor&) = delete;

    bool StartMonitor();
    // Joins the thread. Called on the thread itself it aborts: its object would be
    // freed under it.
    void StopMonitor();
    bool IsMonitorThread() const;

    // Arrivals and removals of a class's interfaces; false when none can be heard.
    bool RegisterInterfaceNotification(const std::string& classId);
    void UnregisterInterfaceNotification();
    // The removal of one device.
    bool RegisterHandleNotification(const std::string& path);
    void UnregisterHandleNotification();

    IDeviceBackend& Backend() const { return backend_; }

  protected:
    virtual void OnInterfaceArrival(const std::string& /*path*/) {}
    virtual void OnHandleRemoveComplete() {}
    virtual void OnInterfaceRemoval(const std::string& /*path*/) {}
    // May the device go; the default answers yes.
    virtual bool OnHandleQueryRemove() { return true; }
    virtual void OnHandleRemovePending() {}

    // One notice, as the monitor thread hands it on.
    void Dispatch(const DeviceChange& change);

  private:
    void Run();
    void setWatch(std::shared_ptr<IDeviceWatch>& slot, std::unique_ptr<IDeviceWatch> watch);

    IDeviceBackend& backend_;
    std::mutex watchMutex_;
    std::shared_ptr<IDeviceWatch> classWatch_;
    std::shared_ptr<IDeviceWatch> handleWatch_;
    std::mutex threadMutex_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> stopping_{false};
    VTWakeFd wake_;
};

}  // namespace PnpDevice
