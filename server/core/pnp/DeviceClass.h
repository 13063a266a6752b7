#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/core/pnp/DeviceMonitor.h"

namespace PnpDevice {

// One device-interface class, filtered by two texts that the device's hardware id must
// both contain (an empty filter matches everything; hardware ids are upper case, so a
// filter with lower-case letters never matches). Each path that passed gets an id,
// kept for the life of the object, so a device that comes back has its old id.
//
// Paths are told apart without regard to case and are passed on as they were given.
// A device counts once while it is present: a second arrival of a present device
// and the removal of one not present are not passed on.
//
// The owner calls Enumerate once, then StartMonitor; arrivals and removals that come
// meanwhile are held by the backend and handled after the listing.
class CDeviceClass : public CDeviceMonitor {
  public:
    CDeviceClass(IDeviceBackend& backend, std::string classId, std::string filter1,
                 std::string filter2);
    ~CDeviceClass() override;

    // Adds every present interface of the class that passes the filters.
    void Enumerate();
    bool MatchesFilter(const std::string& path);
    std::string GetHardwareId(const std::string& path);

    int GetPresentCount() const;
    std::optional<int> GetDeviceId(const std::string& path) const;
    const std::string& GetClassId() const { return classId_; }

  protected:
    // A device that passed the filter is present.
    virtual void OnAddDevice(int /*id*/, const std::string& /*path*/) {}
    // A known device is gone.
    virtual void OnDeleteDevice(int /*id*/, const std::string& /*path*/) {}

    void OnInterfaceArrival(const std::string& path) override;
    void OnInterfaceRemoval(const std::string& path) override;

  private:
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    struct Entry {
        int id = 0;
        bool present = false;
    };

    const std::string classId_;
    const std::string filter1_;
    const std::string filter2_;
    // One arrival or removal at a time, with its call to the owner.
    std::mutex eventMutex_;
    mutable std::mutex mapMutex_;
    std::map<std::string, Entry, NoCaseLess> devices_;
    int present_ = 0;
};

}  // namespace PnpDevice
