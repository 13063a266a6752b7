#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "usblib/pnp/CDeviceClass.h"

namespace hid {

// The HID interfaces: each speakerphone's name is mapped to its HID path.
class CHidDeviceClass : public pnp::CDeviceClass {
  public:
    explicit CHidDeviceClass(sys::IUsbHost& host) : CDeviceClass(host) {}

    // Stores name -> path for a named HID path of the maker's; forgets the name.
    void OnDeviceAdded(std::string& name, const std::string& path) override;
    void OnDeviceRemoved(const std::string& name, const std::string& path) override;

    static bool IsHidPath(std::string_view path);
    std::optional<std::string> HidPathOf(const std::string& name) const;

  protected:
    void StoreHidPath(const std::string& name, const std::string& path);
    void EraseHidPath(const std::string& name);

  private:
    mutable std::mutex pathsMutex_;
    std::map<std::string, std::string> paths_;
};

}  // namespace hid
