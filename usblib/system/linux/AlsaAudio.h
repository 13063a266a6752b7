#pragma once

#include <memory>

#include "usblib/system/IAudioEndpoints.h"
#include "usblib/system/IMixer.h"

namespace sys::linux_host {

// The audio endpoints of a Linux machine: each sound card whose parent is a USB
// device gives a render endpoint (its playback volume and switch) and a capture
// endpoint (its capture volume and switch), named after the USB device's product
// text, with change notifications from the card's ALSA mixer. The mixer road of the
// older systems is not taken here: the library behaves as on the newer ones, so the
// mixer shows no devices.
class AlsaAudio final : public IAudioEndpoints, public IMixer {
  public:
    AlsaAudio();
    ~AlsaAudio() override;

    std::vector<std::string> activeEndpoints(EndpointFlow flow) override;
    std::optional<std::u16string> endpointProperty(const std::string& id,
                                                   EndpointProperty property) override;
    std::optional<std::string> defaultEndpoint(EndpointFlow flow) override;
    std::unique_ptr<IEndpointVolume> activateVolume(const std::string& id) override;

    std::uint32_t deviceCount() override { return 0; }
    std::optional<std::u16string> deviceName(std::uint32_t) override { return std::nullopt; }
    std::optional<MixerLineInfo> destinationLine(std::uint32_t, std::uint32_t) override {
        return std::nullopt;
    }
    std::uint64_t open(std::uint32_t, Event*) override { return 0; }
    void close(std::uint64_t) override {}
    std::optional<MixerControlInfo> lineControl(std::uint64_t, std::uint32_t,
                                                std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<std::uint32_t> controlValue(std::uint64_t, std::uint32_t) override {
        return std::nullopt;
    }
    bool setControlValue(std::uint64_t, std::uint32_t, std::uint32_t) override { return false; }
};

}  // namespace sys::linux_host
