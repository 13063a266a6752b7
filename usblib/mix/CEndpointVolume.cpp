/*
 * Reads and sets the volume and mute of one speaker and one microphone by one of two routes,
 * chosen once in the constructor from the Windows version. On the endpoint route, reads answer
 * from the values the two callback objects hold, while writes go to the endpoint and leave those
 * values to the next notification. On the mixer route, each read or write opens the mixer, works
 * on one control and closes it again. All public getters and setters pass through read() and
 * write(), which share the busy counter.
 */
#include "usblib/mix/CEndpointVolume.h"

#include <random>

#include "platform/clock/Clock.h"
#include "usblib/system/AudioSystem.h"
#include "usblib/system/SystemLibrary.h"
#include "usblib/system/WindowsVersion.h"

namespace mix {
namespace {

// One counter for every read and write of every endpoint object.
std::atomic<int> busy{0};

// Takes the counter only when it is 0 and never waits for it, so a caller must check entered()
// before it touches a line or an endpoint.
class BusyGuard {
  public:
    BusyGuard() {
        int idle = 0;
        entered_ = busy.compare_exchange_strong(idle, 1);
    }
    ~BusyGuard() {
        // Only the guard that got in clears the counter. If a refused one did so too, a third
        // request could start beside the one still running.
        if (entered_) busy = 0;
    }
    bool entered() const { return entered_; }

  private:
    bool entered_;
};

// Random bytes throughout. The ids go along with endpoint writes as their event context, one for
// the speaker and another for the microphone.
sys::Guid newGuid() {
    std::random_device random;
    sys::Guid id;
    for (auto& byte : id.bytes) byte = static_cast<std::uint8_t>(random());
    return id;
}

bool contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

bool anyContains(const MixerLine& line, std::u16string_view part) {
    return contains(line.mixerName, part) || contains(line.shortName, part) ||
           contains(line.longName, part);
}

bool mixerAvailable() {
    return sys::SystemBinding::current().winMm().available();
}

// The name an endpoint goes by: its properties read in turn into one value, so the
// last one present wins.
std::u16string endpointName(sys::IAudioEndpoints& endpoints, const std::string& id) {
    std::u16string name;
    for (sys::EndpointProperty property :
         {sys::EndpointProperty::InterfaceFriendlyName, sys::EndpointProperty::DeviceDescription,
          sys::EndpointProperty::DeviceFriendlyName})
        if (auto value = endpoints.endpointProperty(id, property)) name = *value;
    return name;
}

std::optional<std::string> firstNamed(sys::IAudioEndpoints& endpoints, sys::EndpointFlow flow) {
    for (const std::string& id : endpoints.activeEndpoints(flow))
        if (contains(endpointName(endpoints, id), u"Talvo")) return id;
    return std::nullopt;
}

constexpr auto kCaptureSettle = std::chrono::milliseconds(500);

}  // namespace

CEndpointVolume::CEndpointVolume(std::u16string container)
    : CAudioEndpointVolumeCallback(changeEvent_), container_(std::move(container)) {
    usesMixer_ = !sys::WindowsVersion::isWindows6x();
    if (!usesMixer_) {
        openEndpoints();
        return;
    }
    // Acquired ahead of the availability check, so the release in the destructor has its match
    // even when this constructor returns early.
    sys::SystemBinding::current().winMm().acquire();
    if (!mixerAvailable()) return;
    sys::IMixer& mixer = sys::AudioSystem::mixer();
    speakerLine_ = FindMixerLine(mixer, sys::kMixerLineSpeakers);
    waveInLine_ = FindMixerLine(mixer, sys::kMixerLineWaveIn);
    // This handle stays open until the destructor, so that the mixer can set the change event.
    // Reads and writes open handles of their own without an event. It remains 0 when no speaker
    // line was found, and then there is nothing to close.
    if (speakerLine_.found) mixerHandle_ = mixer.open(speakerLine_.mixer, &changeEvent_);
}

CEndpointVolume::~CEndpointVolume() {
    if (!usesMixer_) {
        // Unregistering waits for a notification in progress, so none outlives us.
        if (renderVolume_) renderVolume_->unregisterNotify(this);
        if (captureVolume_) captureVolume_->unregisterNotify(&capture_);
        return;
    }
    if (mixerHandle_ != 0) sys::AudioSystem::mixer().close(mixerHandle_);
    sys::SystemBinding::current().winMm().release();
}

std::optional<std::string> CEndpointVolume::findEndpoint(sys::IAudioEndpoints& endpoints,
                                                         sys::EndpointFlow flow) {
    if (!container_.empty()) {
        // Becomes true once an endpoint tells its container, which decides what a missing match
        // means: none at all if one told, a search by name if none did.
        bool told = false;
        for (const std::string& id : endpoints.activeEndpoints(flow)) {
            auto container = endpoints.endpointProperty(id, sys::EndpointProperty::ContainerId);
            told |= container.has_value();
            if (container == container_) return id;
        }
        // Another device's endpoint is never this speakerphone's.
        if (told) return std::nullopt;
    }
    std::optional<std::string> found = firstNamed(endpoints, flow);
    // The speakerphone's own microphone, not whichever the system's default is.
    if (!found && flow == sys::EndpointFlow::Capture)
        found = endpoints.defaultEndpoint(sys::EndpointFlow::Capture);
    return found;
}

void CEndpointVolume::openEndpoints() {
    sys::IAudioEndpoints& endpoints = sys::AudioSystem::endpoints();
    renderContext_ = newGuid();
    captureContext_ = newGuid();
    // The first cause is kept: when both sides fail, the capture side's is noted only if the
    // render side's was empty.
    const auto noteFailure = [&](const std::string& id) {
        if (openFailure_.empty()) openFailure_ = endpoints.activationFailure(id);
    };
    if (auto render = findEndpoint(endpoints, sys::EndpointFlow::Render)) {
        renderVolume_ = endpoints.activateVolume(*render);
        if (renderVolume_) {
            // Set only after activation worked, so an empty id means that no render volume is
            // held.
            renderId_ = *render;
            renderVolume_->registerNotify(this);
        } else {
            noteFailure(*render);
        }
    }
    // The capture side shows up a moment after the render side.
    platform::Clock::current().sleepFor(kCaptureSettle);
    if (auto capture = findEndpoint(endpoints, sys::EndpointFlow::Capture)) {
        captureVolume_ = endpoints.activateVolume(*capture);
        if (captureVolume_) {
            captureId_ = *capture;
            captureVolume_->registerNotify(&capture_);
        } else {
            noteFailure(*capture);
        }
    }
    // The starting values are read after registering, so a change during the read still arrives as
    // a notification. If the count goes from 0 to 1 meanwhile, Store() leaves the notified values
    // alone. The cast gives both pairs the same type, which the list needs.
    for (auto [volume, callback] :
         {std::pair{renderVolume_.get(), static_cast<CAudioEndpointVolumeCallback*>(this)},
          std::pair{captureVolume_.get(), &capture_}}) {
        if (!volume) continue;
        const std::uint64_t seen = callback->Notifications();
        float level = 0.0f;
        bool muted = false;
        // Both reads must succeed, so a level is never stored with a mute flag that was not read.
        if (volume->getMasterVolumeScalar(level) && volume->getMute(muted))
            callback->Store(muted, level, seen);
    }
}

MixerLine CEndpointVolume::FindMixerLine(sys::IMixer& mixer, std::uint32_t componentType) {
    const std::uint32_t count = mixer.deviceCount();
    for (std::uint32_t id = 0; id < count; ++id) {
        MixerLine line;
        line.mixer = id;
        line.componentType = componentType;
        // A mixer without a name gets an empty one, which fails the tests below and is passed
        // over.
        line.mixerName = mixer.deviceName(id).value_or(u"");
        if (!contains(line.mixerName, u"Talvo") && !contains(line.mixerName, u"CORVADA") &&
            !contains(line.mixerName, u"ORVANTA") && !contains(line.mixerName, u"USB Audio Device"))
            continue;
        auto info = mixer.destinationLine(id, componentType);
        if (!info) continue;
        line.lineId = info->lineId;
        line.shortName = info->shortName;
        line.longName = info->longName;
        bool accepted = componentType == sys::kMixerLineSpeakers
                            ? anyContains(line, u"Speaker") || anyContains(line, u"Microphone") ||
                                  anyContains(line, u"Capture") || anyContains(line, u"Wave In")
                            : anyContains(line, u"Capture") || anyContains(line, u"Wave In");
        if (!accepted) continue;
        line.found = true;
        return line;
    }
    // Here `found` is false, and mixerAccess() turns such a line away before opening a mixer.
    return {};
}

// Serves reads and writes alike: without `newValue` it only refreshes the line's last value. True
// means the control was read and, for a write, that setting it worked too.
bool CEndpointVolume::mixerAccess(MixerLine& line, Value what,
                                  std::optional<std::uint32_t> newValue) {
    if (!line.found || !mixerAvailable()) return false;
    sys::IMixer& mixer = sys::AudioSystem::mixer();
    std::uint64_t handle = mixer.open(line.mixer, nullptr);
    if (handle == 0) return false;
    bool done = false;
    auto control =
        mixer.lineControl(handle, line.lineId,
                          what == Value::Level ? sys::kMixerControlVolume : sys::kMixerControlMute);
    if (control) {
        bool wrote = true;
        if (newValue) {
            // Percent is scaled to the control's own range: 40 with a maximum of 65535 gives
            // 26214. The product is formed in 64 bits because a large maximum times 100 would
            // overflow 32. Any non-zero mute becomes 1.
            std::uint32_t raw =
                what == Value::Level
                    ? static_cast<std::uint32_t>(std::uint64_t(control->maximum) * *newValue / 100)
                    : (*newValue != 0 ? 1u : 0u);
            wrote = mixer.setControlValue(handle, control->controlId, raw);
        }
        // Read back even after a refused write, so the line holds what the mixer reports, while
        // the result stays false.
        if (auto raw = mixer.controlValue(handle, control->controlId)) {
            // The reverse of the scaling above: 26214 of 65535 gives 40. A maximum of 0 counts as
            // 0 percent, which avoids a division by zero.
            if (what == Value::Level)
                line.lastPercent =
                    control->maximum == 0
                        ? 0
                        : static_cast<std::uint32_t>(std::uint64_t(*raw) * 100 / control->maximum);
            else
                line.lastMute = *raw;
            done = wrote;
        }
    }
    mixer.close(handle);
    return done;
}

bool CEndpointVolume::read(bool speaker, Value what, std::uint32_t& value) {
    BusyGuard guard;
    if (!guard.entered()) return false;
    if (usesMixer_) {
        MixerLine& line = speaker ? speakerLine_ : waveInLine_;
        // The result is not used: if the mixer cannot be read, the caller gets the line's last
        // values, which are 0 before the first successful read, and still true.
        mixerAccess(line, what, std::nullopt);
        value = what == Value::Level ? line.lastPercent : line.lastMute;
        return true;
    }
    sys::EndpointNotification last = speaker ? LastNotification() : capture_.LastNotification();
    // The scalar becomes whole percent with the fraction cut off: 0.5 gives 50 and 0.758 gives 75.
    value = what == Value::Level
                ? static_cast<std::uint32_t>(static_cast<int>(last.masterVolume * 100.0f)) & 0xFF
                : (last.muted ? 1u : 0u);
    return true;
}

bool CEndpointVolume::write(bool speaker, Value what, std::uint32_t value) {
    BusyGuard guard;
    if (!guard.entered()) return false;
    if (usesMixer_) return mixerAccess(speaker ? speakerLine_ : waveInLine_, what, value);
    sys::IEndpointVolume* volume = speaker ? renderVolume_.get() : captureVolume_.get();
    if (!volume) return false;
    const sys::Guid& context = speaker ? renderContext_ : captureContext_;
    // An exception from the endpoint counts as a refusal, so the caller sees only false. A level
    // of 50 goes out as 0.5.
    try {
        return what == Value::Level
                   ? volume->setMasterVolumeScalar(static_cast<float>(value) / 100.0f, context)
                   : volume->setMute(value != 0, context);
    } catch (...) {
        return false;
    }
}

// When another request holds the counter, the result is false and `value` keeps what the caller
// put there; the other getters do the same.
bool CEndpointVolume::GetSpeakerLevel(std::uint32_t& value) {
    return read(true, Value::Level, value);
}
bool CEndpointVolume::GetMicLevel(std::uint32_t& value) {
    return read(false, Value::Level, value);
}
bool CEndpointVolume::GetSpeakerMute(std::uint32_t& value) {
    return read(true, Value::Mute, value);
}
bool CEndpointVolume::GetMicMute(std::uint32_t& value) {
    return read(false, Value::Mute, value);
}
bool CEndpointVolume::SetSpeakerLevel(std::uint32_t percent) {
    return write(true, Value::Level, percent);
}
bool CEndpointVolume::SetMicLevel(std::uint32_t percent) {
    return write(false, Value::Level, percent);
}
// Any non-zero flag mutes, on either route.
bool CEndpointVolume::SetSpeakerMute(std::uint32_t flag) {
    return write(true, Value::Mute, flag);
}
bool CEndpointVolume::SetMicMute(std::uint32_t flag) {
    return write(false, Value::Mute, flag);
}

}  // namespace mix
