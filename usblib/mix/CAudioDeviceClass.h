#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "usblib/pnp/CDeviceClass.h"

namespace mix {

// The audio device interfaces (a sound card of a USB device): their arrivals, which
// come on their own and may come after the speakerphone's HID interface, tell the
// owner when a speakerphone's endpoints can be opened. It hears nothing until Start().
class CAudioDeviceClass final : public pnp::CDeviceClass {
  public:
    static constexpr std::string_view kClassIdText = "{6994AD04-93EF-11D0-A3CC-00A0C9223196}";

    // `arrived` is called on the monitor thread with the interface's path.
    CAudioDeviceClass(sys::IUsbHost& host, std::function<void(const std::string&)> arrived)
        : pnp::CDeviceClass(host), arrived_(std::move(arrived)) {}
    ~CAudioDeviceClass() override { StopMonitor(); }

    void Start() { SetInterfaceClass(kClassIdText); }
    void Stop() { StopMonitor(); }

    void OnDeviceAdded(std::string&, const std::string& path) override { arrived_(path); }
    void OnDeviceRemoved(const std::string&, const std::string&) override {}

  private:
    std::function<void(const std::string&)> arrived_;
};

}  // namespace mix
