#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "usblib/pnp/CDeviceMonitor.h"
#include "usblib/pnp/DevicePath.h"

namespace pnp {

// The present interfaces of one interface class: each device gets a name, and
// arrivals and removals become OnDeviceAdded and OnDeviceRemoved. Enumeration and the
// monitor thread share one lock, so the path-to-name map is never touched twice at
// once.
class CDeviceClass : public CDeviceMonitor {
  public:
    explicit CDeviceClass(sys::IUsbHost& host);

    // Lists the present interfaces of the class (stores the filters; 0 is any) and
    // reports each that passes the filter. A class id text that does not convert
    // finds nothing.
    void Enumerate(std::string_view classIdText, std::uint16_t vendor, std::uint16_t product);
    bool Filter(std::string_view path) const;

    // `name` may be replaced; the replaced name is the one stored for the path.
    virtual void OnDeviceAdded(std::string& name, const std::string& path) = 0;
    virtual void OnDeviceRemoved(const std::string& name, const std::string& path) = 0;

    void OnDeviceArrival(const std::string& path) override;
    void OnDeviceRemoval(const std::string& path) override;
    void OnHandleRemoved() override {}
    bool CanRemove() override { return true; }
    void OnQueryRemove() override {}

    std::int32_t AddedCount() const;
    std::optional<std::string> NameOfPath(std::string_view path) const;
    sys::Guid InterfaceClass() const;

  protected:
    // Watches a class without listing it (clears the map when the class changes).
    void SetInterfaceClass(std::string_view classIdText);

  private:
    void setInterfaceClass(const sys::Guid& id);

    std::int32_t count_ = 0;
    std::map<std::string, std::string, PathLess> names_;  // path -> name
    sys::Guid interfaceClass_;
    std::uint16_t vendorFilter_ = 0;
    std::uint16_t productFilter_ = 0;
};

}  // namespace pnp
