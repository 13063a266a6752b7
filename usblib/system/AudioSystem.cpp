/*
 * Hands out the process-wide audio endpoints and mixer, with empty implementations to fall back on
 * when none are installed. Callers therefore get a usable reference either way and need no null
 * check before asking.
 */
#include "usblib/system/AudioSystem.h"

#include "usblib/system/Installed.h"

namespace sys {
namespace {

class NoEndpoints final : public IAudioEndpoints {
  public:
    std::vector<std::string> activeEndpoints(EndpointFlow) override { return {}; }
    std::optional<std::u16string> endpointProperty(const std::string&, EndpointProperty) override {
        return std::nullopt;
    }
    std::optional<std::string> defaultEndpoint(EndpointFlow) override { return std::nullopt; }
    std::unique_ptr<IEndpointVolume> activateVolume(const std::string&) override { return nullptr; }
};

// The answers agree with each other: no devices, no lines, a handle of 0 from open, and every
// control write refused.
class NoMixer final : public IMixer {
  public:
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

// constinit demands constant initialization, so both slots are ready before any dynamic
// initializer runs.
constinit Installed<IAudioEndpoints> installedEndpoints;
constinit Installed<IMixer> installedMixer;

}  // namespace

IAudioEndpoints& AudioSystem::endpoints() {
    // Made on the first call; it holds no state, so all callers can share it.
    static NoEndpoints none;
    return installedEndpoints.orElse(none);
}

IMixer& AudioSystem::mixer() {
    static NoMixer none;
    return installedMixer.orElse(none);
}

void AudioSystem::install(IAudioEndpoints* endpoints, IMixer* mixer) {
    // Both slots are replaced each time: nullptr for one clears it and does not keep the previous
    // object.
    installedEndpoints.install(endpoints);
    installedMixer.install(mixer);
}

}  // namespace sys
