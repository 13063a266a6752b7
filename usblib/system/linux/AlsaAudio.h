#pragma once

#include <memory>

#include "usblib/system/IAudioEndpoints.h"

namespace sys::linux_host {

// The audio endpoints of a Linux machine: each sound card whose parent is a USB
// device gives a render endpoint (its playback volume and switch) and a capture
// endpoint (its capture volume and switch), named after the USB device's product
// text, with change notifications from the card's ALSA mixer. The mixer road of the
// older systems is not taken on Linux: the library behaves as on the newer ones.
class AlsaAudio final : public IAudioEndpoints {
  public:
    AlsaAudio();
    ~AlsaAudio() override;

    std::vector<std::string> activeEndpoints(EndpointFlow flow) override;
    std::optional<std::u16string> endpointProperty(const std::string& id,
                                                   EndpointProperty property) override;
    std::optional<std::string> defaultEndpoint(EndpointFlow flow) override;
    std::unique_ptr<IEndpointVolume> activateVolume(const std::string& id) override;
};

}  // namespace sys::linux_host
