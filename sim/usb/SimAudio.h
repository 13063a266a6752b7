#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "usblib/system/IAudioEndpoints.h"
#include "usblib/system/IMixer.h"

namespace sim::usb {

// The machine's audio side: endpoints with a master volume scalar, a mute and
// change notifications (the newer systems), and mixer devices with destination
// lines and their volume and mute controls (the older ones). A speakerphone in
// run-time mode brings its own endpoints and mixer; tests add others.
class SimAudio final : public sys::IAudioEndpoints, public sys::IMixer {
  public:
    SimAudio();
    ~SimAudio() override;
    SimAudio(const SimAudio&) = delete;
    SimAudio& operator=(const SimAudio&) = delete;

    struct EndpointSetup {
        sys::EndpointFlow flow = sys::EndpointFlow::Render;
        std::optional<std::u16string> interfaceFriendlyName;
        std::optional<std::u16string> deviceDescription;
        std::optional<std::u16string> deviceFriendlyName;
        float level = 0.5f;
        bool muted = false;
        std::uint32_t channels = 2;
    };
    // Answers the new endpoint's id. A capture endpoint becomes the default when
    // there is none yet.
    std::string addEndpoint(const EndpointSetup& setup);
    void removeEndpoint(const std::string& id);
    void setDefaultCapture(const std::string& id);
    // A change made outside the library (the user at the system's volume control).
    bool changeEndpoint(const std::string& id, float level, bool muted);
    std::optional<std::pair<float, bool>> endpointVolume(const std::string& id);
    // Refuses (or accepts again) every volume set on the endpoint.
    void refuseSets(const std::string& id, bool refuse);

    struct MixerSetup {
        std::u16string name;
        std::u16string speakerShort = u"Speaker", speakerLong = u"Speaker";
        std::u16string waveInShort = u"Capture", waveInLong = u"Wave In Capture";
        bool hasSpeakers = true, hasWaveIn = true;
        std::uint32_t maximum = 65535;
    };
    // Answers the mixer's serial, which stays while positions shift.
    std::uint32_t addMixer(const MixerSetup& setup);
    void removeMixer(std::uint32_t serial);
    // A control change made outside the library, on the mixer at a position; values
    // are raw control values.
    bool changeMixer(std::uint32_t mixer, std::uint32_t componentType, std::uint32_t controlType,
                     std::uint32_t value);
    std::optional<std::uint32_t> mixerValue(std::uint32_t mixer, std::uint32_t componentType,
                                            std::uint32_t controlType);

    // sys::IAudioEndpoints
    std::vector<std::string> activeEndpoints(sys::EndpointFlow flow) override;
    std::optional<std::u16string> endpointProperty(const std::string& id,
                                                   sys::EndpointProperty property) override;
    std::optional<std::string> defaultEndpoint(sys::EndpointFlow flow) override;
    std::unique_ptr<sys::IEndpointVolume> activateVolume(const std::string& id) override;

    // sys::IMixer (device ids are positions among the present mixers)
    std::uint32_t deviceCount() override;
    std::optional<std::u16string> deviceName(std::uint32_t mixer) override;
    std::optional<sys::MixerLineInfo> destinationLine(std::uint32_t mixer,
                                                      std::uint32_t componentType) override;
    std::uint64_t open(std::uint32_t mixer, sys::Event* changed) override;
    void close(std::uint64_t handle) override;
    std::optional<sys::MixerControlInfo> lineControl(std::uint64_t handle, std::uint32_t lineId,
                                                     std::uint32_t controlType) override;
    std::optional<std::uint32_t> controlValue(std::uint64_t handle,
                                              std::uint32_t controlId) override;
    bool setControlValue(std::uint64_t handle, std::uint32_t controlId,
                         std::uint32_t value) override;

    // Used by the volume objects handed out.
    bool endpointGet(const std::string& id, float& level, bool& muted);
    bool endpointSet(const std::string& id, std::optional<float> level, std::optional<bool> muted,
                     const sys::Guid& context);
    bool endpointRegister(const std::string& id, sys::IEndpointVolumeCallback* callback, bool add);

  private:
    struct Endpoint {
        EndpointSetup setup;
        bool refuse = false;
        std::set<sys::IEndpointVolumeCallback*> callbacks;
    };
    struct Mixer {
        std::uint32_t serial = 0;
        MixerSetup setup;
        // (component type, control type) -> raw value
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> values;
    };
    void notify(const std::string& id, const sys::Guid& context);
    Mixer* mixerAt(std::uint32_t index);
    Mixer* mixerOfHandle(std::uint64_t handle);
    void mixerChanged(std::uint32_t serial);

    // Held while notifications are delivered, so an unregistered callback is never
    // called late; taken before `mutex_`.
    std::recursive_mutex notifyMutex_;
    std::mutex mutex_;
    std::map<std::string, Endpoint> endpoints_;
    std::vector<std::string> order_;
    std::string defaultCapture_;
    std::uint32_t nextEndpoint_ = 1;
    std::vector<Mixer> mixers_;
    std::uint32_t nextMixer_ = 1;
    std::map<std::uint64_t, std::pair<std::uint32_t, sys::Event*>> openMixers_;  // handle -> serial
    std::uint64_t nextHandle_ = 1;
};

}  // namespace sim::usb
