#pragma once

#include <cstdint>
#include <mutex>

#include "usblib/system/Event.h"
#include "usblib/system/IAudioEndpoints.h"

namespace mix {

// Keeps the last volume notification of one endpoint and sets the change event the
// library's worker waits on.
class CAudioEndpointVolumeCallback : public sys::IEndpointVolumeCallback {
  public:
    explicit CAudioEndpointVolumeCallback(sys::Event& changed) : changed_(changed) {}
    virtual ~CAudioEndpointVolumeCallback() = default;

    // Keeps the context, mute flag, master volume and channel count (not the
    // per-channel volumes) and sets the change event.
    bool OnNotify(const sys::EndpointNotification* data) override;

    sys::EndpointNotification LastNotification() const;
    // How many notifications have come so far; taken before a direct read.
    std::uint64_t Notifications() const;
    // Takes values read directly as if they had been notified, without the event,
    // unless a notification came after `seen` (Notifications() before the read): a
    // change made meanwhile would otherwise be undone by the older read for good.
    void Store(bool muted, float masterVolume, std::uint64_t seen);

  private:
    mutable std::mutex lock_;
    sys::EndpointNotification last_;
    std::uint64_t notifications_ = 0;
    sys::Event& changed_;
};

}  // namespace mix
