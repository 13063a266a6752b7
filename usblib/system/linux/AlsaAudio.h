#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "usblib/system/IAudioEndpoints.h"

namespace sys::linux_host {

// What a sound card's control node that could not be opened says: the node, the
// cause, and for a refusal, the mend (the cards are the group audio's).
std::string ControlOpenFailureText(const std::string& what, int error);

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
    std::string activationFailure(const std::string& id) override;

  private:
    std::mutex mutex_;
    std::map<std::string, std::string> failures_;  // by endpoint id, under `mutex_`
};

}  // namespace sys::linux_host
