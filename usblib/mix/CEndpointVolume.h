#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "usblib/mix/CAudioEndpointVolumeCallback.h"
#include "usblib/system/IMixer.h"

namespace mix {

// A mixer line found for the speakerphone, with what was last read of it.
struct MixerLine {
    bool found = false;
    std::uint32_t mixer = 0;
    std::uint32_t componentType = 0;
    std::uint32_t lineId = 0;
    std::u16string mixerName;
    std::u16string shortName;
    std::u16string longName;
    std::uint32_t lastPercent = 0;
    std::uint32_t lastMute = 0;
};

// Holds the change event ahead of the callback base that refers to it.
struct ChangeEventHolder {
    // Created signalled, so the first wait of the worker reads the values once.
    sys::Event changeEvent_{false, true};
};

// The current speakerphone's speaker and microphone master volume and mute: on the
// newer systems through its audio endpoints with change notifications, on older
// ones through the mixer. Levels are percent 0-100, mutes 0 or 1. A request that
// meets another in flight (one counter for all of them) fails at once.
class CEndpointVolume final : private ChangeEventHolder, public CAudioEndpointVolumeCallback {
  public:
    // `container` names the speakerphone's own device (DevNodeProperty::ContainerId):
    // where the system tells endpoints' containers, only that device's endpoints are
    // taken, so two speakerphones each get their own. Empty, or on a system that
    // does not tell, the endpoints are found by their names.
    explicit CEndpointVolume(std::u16string container = {});
    ~CEndpointVolume() override;
    CEndpointVolume(const CEndpointVolume&) = delete;
    CEndpointVolume& operator=(const CEndpointVolume&) = delete;

    bool GetSpeakerLevel(std::uint32_t& value);
    bool GetMicLevel(std::uint32_t& value);
    bool GetSpeakerMute(std::uint32_t& value);
    bool GetMicMute(std::uint32_t& value);
    // False when nothing was set: busy, no endpoint or line, or the system refused.
    bool SetSpeakerLevel(std::uint32_t percent);
    bool SetMicLevel(std::uint32_t percent);
    bool SetSpeakerMute(std::uint32_t flag);
    bool SetMicMute(std::uint32_t flag);

    // Set by either endpoint's notification or by the mixer.
    sys::Event& ChangeEvent() { return changeEvent_; }
    bool UsesMixer() const { return usesMixer_; }
    const std::string& RenderEndpoint() const { return renderId_; }
    const std::string& CaptureEndpoint() const { return captureId_; }
    // Why an endpoint found for the speakerphone could not be had (its node and the
    // cause), or empty.
    const std::string& OpenFailure() const { return openFailure_; }

    // Finding a mixer line, on its own: the first mixer whose name and line names
    // pass the tests for the component type.
    static MixerLine FindMixerLine(sys::IMixer& mixer, std::uint32_t componentType);

  private:
    enum class Value { Level, Mute };
    bool read(bool speaker, Value what, std::uint32_t& value);
    bool write(bool speaker, Value what, std::uint32_t value);
    bool mixerAccess(MixerLine& line, Value what, std::optional<std::uint32_t> newValue);
    void openEndpoints();
    std::optional<std::string> findEndpoint(sys::IAudioEndpoints& endpoints, sys::EndpointFlow flow);

    bool usesMixer_ = false;
    std::u16string container_;

    CAudioEndpointVolumeCallback capture_{changeEvent_};
    std::string renderId_;
    std::string captureId_;
    std::string openFailure_;
    std::unique_ptr<sys::IEndpointVolume> renderVolume_;
    std::unique_ptr<sys::IEndpointVolume> captureVolume_;
    sys::Guid renderContext_;
    sys::Guid captureContext_;

    MixerLine speakerLine_;
    MixerLine waveInLine_;
    std::uint64_t mixerHandle_ = 0;
};

}  // namespace mix
