#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usblib/system/Guid.h"

namespace sys {

enum class EndpointFlow { Render, Capture };

// The properties of an endpoint the library reads for its name, in the order it
// reads them, and the container of the device the endpoint belongs to (as the USB
// host names it, DevNodeProperty::ContainerId).
enum class EndpointProperty {
    InterfaceFriendlyName,
    DeviceDescription,
    DeviceFriendlyName,
    ContainerId
};

// What a volume change notification carries.
struct EndpointNotification {
    Guid eventContext;
    bool muted = false;
    float masterVolume = 0.0f;
    std::uint32_t channels = 0;
    std::vector<float> channelVolumes;
};

// Receives an endpoint's volume changes, on the audio service's threads.
class IEndpointVolumeCallback {
  public:
    // False for a null notification (the system's invalid-argument answer).
    virtual bool OnNotify(const EndpointNotification* data) = 0;

  protected:
    ~IEndpointVolumeCallback() = default;
};

// One endpoint's master volume (a scalar 0..1) and mute. A change passes the
// caller's event context on to the notifications it causes.
class IEndpointVolume {
  public:
    virtual ~IEndpointVolume() = default;
    virtual bool getMasterVolumeScalar(float& level) = 0;
    virtual bool getMute(bool& muted) = 0;
    virtual bool setMasterVolumeScalar(float level, const Guid& eventContext) = 0;
    virtual bool setMute(bool muted, const Guid& eventContext) = 0;
    // The callback is called until unregistered; unregistering waits for a call in
    // progress.
    virtual bool registerNotify(IEndpointVolumeCallback* callback) = 0;
    virtual bool unregisterNotify(IEndpointVolumeCallback* callback) = 0;
};

// The audio endpoints of the machine (the newer systems' road to a device's volume).
class IAudioEndpoints {
  public:
    virtual ~IAudioEndpoints() = default;
    // Ids of the active endpoints of a flow, in the system's order.
    virtual std::vector<std::string> activeEndpoints(EndpointFlow flow) = 0;
    virtual std::optional<std::u16string> endpointProperty(const std::string& id,
                                                           EndpointProperty property) = 0;
    // The default endpoint of the console role.
    virtual std::optional<std::string> defaultEndpoint(EndpointFlow flow) = 0;
    virtual std::unique_ptr<IEndpointVolume> activateVolume(const std::string& id) = 0;
    // Why the last activation of `id` gave nothing, for the user to mend: the node
    // and the cause. Empty when it was had, or when the system does not tell.
    virtual std::string activationFailure(const std::string& id) {
        (void)id;
        return {};
    }
};

}  // namespace sys
