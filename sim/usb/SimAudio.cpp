/*
 * Simulates the system's audio endpoints and mixers in memory. Endpoints are found by id and
 * mixers by position or open handle, with `mutex_` guarding both sets. An endpoint change is
 * stored under that lock, which is then released before notify() calls the registered callbacks; a
 * mixer change sets the events of the handles open on that mixer while the lock is still held.
 * Where both locks are needed, `notifyMutex_` comes first.
 */
#include "sim/usb/SimAudio.h"

#include <algorithm>

#include "usblib/system/Event.h"

namespace sim::usb {
namespace {

// The mixer's line and control types, as the system numbers them.
constexpr std::uint32_t kLineSpeakers = 4, kLineWaveIn = 7;
constexpr std::uint32_t kControlVolume = 0x50030001, kControlMute = 0x20010002;

// Volume object for one endpoint. It keeps the id rather than a pointer, so after the endpoint is
// removed its gets and sets simply return false. The SimAudio is held by reference and must
// outlive it.
class SimEndpointVolume final : public sys::IEndpointVolume {
  public:
    SimEndpointVolume(SimAudio& audio, std::string id) : audio_(audio), id_(std::move(id)) {}
    ~SimEndpointVolume() override {
        // Withdraws what this object registered and did not unregister. endpointRegister() takes
        // `notifyMutex_`, so this waits for a delivery running on another thread.
        for (sys::IEndpointVolumeCallback* callback : registered_)
            audio_.endpointRegister(id_, callback, false);
    }
    bool getMasterVolumeScalar(float& level) override {
        bool muted = false;
        return audio_.endpointGet(id_, level, muted);
    }
    bool getMute(bool& muted) override {
        float level = 0;
        return audio_.endpointGet(id_, level, muted);
    }
    bool setMasterVolumeScalar(float level, const sys::Guid& context) override {
        return audio_.endpointSet(id_, level, std::nullopt, context);
    }
    bool setMute(bool muted, const sys::Guid& context) override {
        return audio_.endpointSet(id_, std::nullopt, muted, context);
    }
    bool registerNotify(sys::IEndpointVolumeCallback* callback) override {
        // Recorded only on success, so a callback refused as a duplicate is not withdrawn by this
        // object's destructor.
        if (!audio_.endpointRegister(id_, callback, true)) return false;
        registered_.insert(callback);
        return true;
    }
    bool unregisterNotify(sys::IEndpointVolumeCallback* callback) override {
        registered_.erase(callback);
        return audio_.endpointRegister(id_, callback, false);
    }

  private:
    SimAudio& audio_;
    const std::string id_;
    std::set<sys::IEndpointVolumeCallback*> registered_;
};

// Splits the id built in destinationLine(): 0x00020007 gives serial 2 and type 7.
std::pair<std::uint32_t, std::uint32_t> lineIdParts(std::uint32_t lineId) {
    return {lineId >> 16, lineId & 0xFFFF};  // mixer serial, component type
}

}  // namespace

SimAudio::SimAudio() = default;
SimAudio::~SimAudio() = default;

std::string SimAudio::addEndpoint(const EndpointSetup& setup) {
    std::lock_guard guard(mutex_);
    // One counter numbers both flows, so a first render and then a first capture endpoint end in
    // render-1 and capture-2. Removal does not turn the counter back, so an old id is not handed
    // out again.
    std::string id = (setup.flow == sys::EndpointFlow::Render ? "{0.0.0.00000000}.{render-"
                                                              : "{0.0.1.00000000}.{capture-") +
                     std::to_string(nextEndpoint_++) + "}";
    endpoints_[id].setup = setup;
    order_.push_back(id);
    if (setup.flow == sys::EndpointFlow::Capture && defaultCapture_.empty()) defaultCapture_ = id;
    return id;
}

void SimAudio::removeEndpoint(const std::string& id) {
    // Waits for a delivery running on another thread, so the endpoint does not vanish in the
    // middle of it.
    std::lock_guard notifying(notifyMutex_);
    std::lock_guard guard(mutex_);
    endpoints_.erase(id);
    std::erase(order_, id);
    if (defaultCapture_ == id) {
        defaultCapture_.clear();
        // The earliest added capture endpoint still present takes over; with none left the default
        // stays empty.
        for (const std::string& other : order_)
            if (endpoints_[other].setup.flow == sys::EndpointFlow::Capture) {
                defaultCapture_ = other;
                break;
            }
    }
}

void SimAudio::setDefaultCapture(const std::string& id) {
    std::lock_guard guard(mutex_);
    defaultCapture_ = id;
}

void SimAudio::refuseSets(const std::string& id, bool refuse) {
    std::lock_guard guard(mutex_);
    // Only endpointSet() looks at this flag, for mute as well as level; changeEndpoint() still
    // gets through. An unknown id is ignored.
    if (auto found = endpoints_.find(id); found != endpoints_.end()) found->second.refuse = refuse;
}

// Stores both values without the refusal and range checks of endpointSet(). The inner block must
// end before notify(), which locks `mutex_` again; that mutex is not recursive.
bool SimAudio::changeEndpoint(const std::string& id, float level, bool muted) {
    {
        std::lock_guard guard(mutex_);
        auto found = endpoints_.find(id);
        if (found == endpoints_.end()) return false;
        found->second.setup.level = level;
        found->second.setup.muted = muted;
    }
    notify(id, sys::Guid{});
    return true;
}

std::optional<std::pair<float, bool>> SimAudio::endpointVolume(const std::string& id) {
    std::lock_guard guard(mutex_);
    auto found = endpoints_.find(id);
    if (found == endpoints_.end()) return std::nullopt;
    return std::pair{found->second.setup.level, found->second.setup.muted};
}

// Copies the state and the callback list under `mutex_`, then delivers without it. The values are
// those current at delivery, so two quick changes from different threads may both report the later
// one. A level of 0.5 on two channels gives channel volumes {0.5, 0.5}.
void SimAudio::notify(const std::string& id, const sys::Guid& context) {
    std::lock_guard notifying(notifyMutex_);
    std::vector<sys::IEndpointVolumeCallback*> callbacks;
    sys::EndpointNotification data;
    {
        std::lock_guard guard(mutex_);
        auto found = endpoints_.find(id);
        if (found == endpoints_.end()) return;
        const EndpointSetup& s = found->second.setup;
        data.eventContext = context;
        data.muted = s.muted;
        data.masterVolume = s.level;
        data.channels = s.channels;
        data.channelVolumes.assign(s.channels, s.level);
        callbacks.assign(found->second.callbacks.begin(), found->second.callbacks.end());
    }
    // With `mutex_` free and `notifyMutex_` recursive, a callback may call back into this object
    // on the same thread; a set made there delivers a nested notification. The data is a local,
    // valid only during the call.
    for (sys::IEndpointVolumeCallback* callback : callbacks) callback->OnNotify(&data);
}

std::vector<std::string> SimAudio::activeEndpoints(sys::EndpointFlow flow) {
    std::lock_guard guard(mutex_);
    std::vector<std::string> result;
    // Walks `order_` to answer in order of adding; the map would sort by text and put render-10
    // before render-2. Both hold the same ids, so the lookup by [] does not create an entry.
    for (const std::string& id : order_)
        if (endpoints_[id].setup.flow == flow) result.push_back(id);
    return result;
}

std::optional<std::u16string> SimAudio::endpointProperty(const std::string& id,
                                                         sys::EndpointProperty property) {
    std::lock_guard guard(mutex_);
    auto found = endpoints_.find(id);
    if (found == endpoints_.end()) return std::nullopt;
    const EndpointSetup& s = found->second.setup;
    switch (property) {
        case sys::EndpointProperty::InterfaceFriendlyName:
            return s.interfaceFriendlyName;
        case sys::EndpointProperty::DeviceDescription:
            return s.deviceDescription;
        case sys::EndpointProperty::DeviceFriendlyName:
            return s.deviceFriendlyName;
        // The setup has no container id to give, so it is reported as absent.
        case sys::EndpointProperty::ContainerId:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> SimAudio::defaultEndpoint(sys::EndpointFlow flow) {
    std::lock_guard guard(mutex_);
    if (flow == sys::EndpointFlow::Capture) {
        if (defaultCapture_.empty()) return std::nullopt;
        return defaultCapture_;
    }
    // Render has no stored default: the earliest added endpoint still present counts as it.
    for (const std::string& id : order_)
        if (endpoints_[id].setup.flow == flow) return id;
    return std::nullopt;
}

std::unique_ptr<sys::IEndpointVolume> SimAudio::activateVolume(const std::string& id) {
    std::lock_guard guard(mutex_);
    if (!endpoints_.count(id)) return nullptr;
    return std::make_unique<SimEndpointVolume>(*this, id);
}

// Leaves both outputs untouched when the endpoint is gone.
bool SimAudio::endpointGet(const std::string& id, float& level, bool& muted) {
    std::lock_guard guard(mutex_);
    auto found = endpoints_.find(id);
    if (found == endpoints_.end()) return false;
    level = found->second.setup.level;
    muted = found->second.setup.muted;
    return true;
}

// Changes only the values given. The range check precedes both stores, so a refused call changes
// nothing: 1.0 is accepted, 1.2 is not. A successful set notifies even if the value stays the
// same, and passes the caller's context on to the callbacks.
bool SimAudio::endpointSet(const std::string& id, std::optional<float> level,
                           std::optional<bool> muted, const sys::Guid& context) {
    {
        std::lock_guard guard(mutex_);
        auto found = endpoints_.find(id);
        if (found == endpoints_.end() || found->second.refuse) return false;
        if (level) {
            if (*level < 0.0f || *level > 1.0f) return false;
            found->second.setup.level = *level;
        }
        if (muted) found->second.setup.muted = *muted;
    }
    notify(id, context);
    return true;
}

bool SimAudio::endpointRegister(const std::string& id, sys::IEndpointVolumeCallback* callback,
                                bool add) {
    std::lock_guard notifying(notifyMutex_);
    std::lock_guard guard(mutex_);
    auto found = endpoints_.find(id);
    // With the endpoint gone, unregistering counts as done while registering fails.
    if (found == endpoints_.end()) return !add;
    // The set holds a callback once, so registering it again on this endpoint answers false.
    if (add) return found->second.callbacks.insert(callback).second;
    return found->second.callbacks.erase(callback) > 0;
}

// ---- mixer

std::uint32_t SimAudio::addMixer(const MixerSetup& setup) {
    std::lock_guard guard(mutex_);
    Mixer mixer;
    mixer.serial = nextMixer_++;
    mixer.setup = setup;
    // Both lines get values whatever `hasSpeakers` and `hasWaveIn` say; destinationLine() is what
    // hides an absent line. The default maximum of 65535 starts the volume at 32767, unmuted.
    for (std::uint32_t type : {kLineSpeakers, kLineWaveIn}) {
        mixer.values[{type, kControlVolume}] = setup.maximum / 2;
        mixer.values[{type, kControlMute}] = 0;
    }
    mixers_.push_back(std::move(mixer));
    return mixers_.back().serial;
}

void SimAudio::removeMixer(std::uint32_t serial) {
    std::lock_guard guard(mutex_);
    // Later mixers move down one position but keep their serials. Handles open on the removed
    // mixer stay in `openMixers_` and no longer resolve.
    std::erase_if(mixers_, [&](const Mixer& m) { return m.serial == serial; });
}

// The caller must hold `mutex_` and use the pointer only while holding it, since adding or
// removing a mixer can move the elements.
SimAudio::Mixer* SimAudio::mixerAt(std::uint32_t index) {
    return index < mixers_.size() ? &mixers_[index] : nullptr;
}

// Goes from handle to serial to mixer, so a handle follows its mixer when positions shift. The
// caller holds `mutex_`.
SimAudio::Mixer* SimAudio::mixerOfHandle(std::uint64_t handle) {
    auto found = openMixers_.find(handle);
    if (found == openMixers_.end()) return nullptr;
    for (Mixer& mixer : mixers_)
        if (mixer.serial == found->second.first) return &mixer;
    return nullptr;
}

void SimAudio::mixerChanged(std::uint32_t serial) {
    // Signals each handle open on the mixer, including the one a change came through. A handle
    // opened without an event is skipped. The events are not owned, so one must stay alive until
    // its handle is closed.
    for (auto& [handle, open] : openMixers_)
        if (open.first == serial && open.second) open.second->Set();
}

bool SimAudio::changeMixer(std::uint32_t index, std::uint32_t componentType,
                           std::uint32_t controlType, std::uint32_t value) {
    std::lock_guard guard(mutex_);
    Mixer* mixer = mixerAt(index);
    if (!mixer || !mixer->values.count({componentType, controlType})) return false;
    // Stored as given, without the clamping that setControlValue() does.
    mixer->values[{componentType, controlType}] = value;
    mixerChanged(mixer->serial);
    return true;
}

std::optional<std::uint32_t> SimAudio::mixerValue(std::uint32_t index, std::uint32_t componentType,
                                                  std::uint32_t controlType) {
    std::lock_guard guard(mutex_);
    Mixer* mixer = mixerAt(index);
    if (!mixer) return std::nullopt;
    auto found = mixer->values.find({componentType, controlType});
    if (found == mixer->values.end()) return std::nullopt;
    return found->second;
}

std::uint32_t SimAudio::deviceCount() {
    std::lock_guard guard(mutex_);
    return static_cast<std::uint32_t>(mixers_.size());
}

std::optional<std::u16string> SimAudio::deviceName(std::uint32_t index) {
    std::lock_guard guard(mutex_);
    Mixer* mixer = mixerAt(index);
    if (!mixer) return std::nullopt;
    return mixer->setup.name;
}

std::optional<sys::MixerLineInfo> SimAudio::destinationLine(std::uint32_t index,
                                                            std::uint32_t componentType) {
    std::lock_guard guard(mutex_);
    Mixer* mixer = mixerAt(index);
    if (!mixer) return std::nullopt;
    const MixerSetup& s = mixer->setup;
    // Serial in the high half, component type in the low: serial 2 with wave-in (7) gives
    // 0x00020007.
    std::uint32_t lineId = mixer->serial << 16 | componentType;
    if (componentType == kLineSpeakers && s.hasSpeakers)
        return sys::MixerLineInfo{lineId, s.speakerShort, s.speakerLong};
    if (componentType == kLineWaveIn && s.hasWaveIn)
        return sys::MixerLineInfo{lineId, s.waveInShort, s.waveInLong};
    return std::nullopt;
}

std::uint64_t SimAudio::open(std::uint32_t index, sys::Event* changed) {
    std::lock_guard guard(mutex_);
    Mixer* mixer = mixerAt(index);
    // Zero means failure; real handles start at 1.
    if (!mixer) return 0;
    std::uint64_t handle = nextHandle_++;
    openMixers_[handle] = {mixer->serial, changed};
    return handle;
}

void SimAudio::close(std::uint64_t handle) {
    std::lock_guard guard(mutex_);
    openMixers_.erase(handle);
}

std::optional<sys::MixerControlInfo> SimAudio::lineControl(std::uint64_t handle,
                                                           std::uint32_t lineId,
                                                           std::uint32_t controlType) {
    std::lock_guard guard(mutex_);
    Mixer* mixer = mixerOfHandle(handle);
    auto [serial, type] = lineIdParts(lineId);
    // A line id taken from another mixer is refused, even if that mixer has the same kind of line.
    if (!mixer || mixer->serial != serial || !mixer->values.count({type, controlType}))
        return std::nullopt;
    std::uint32_t controlId = lineId << 4 | (controlType == kControlVolume ? 1 : 2);
    return sys::MixerControlInfo{controlId, 0,
                                 controlType == kControlVolume ? mixer->setup.maximum : 1};
}

std::optional<std::uint32_t> SimAudio::controlValue(std::uint64_t handle, std::uint32_t controlId) {
    std::lock_guard guard(mutex_);
    Mixer* mixer = mixerOfHandle(handle);
    if (!mixer) return std::nullopt;
    auto [serial, type] = lineIdParts(controlId >> 4);
    // Any low digit other than 1 is read as mute.
    std::uint32_t control = (controlId & 0xF) == 1 ? kControlVolume : kControlMute;
    if (mixer->serial != serial) return std::nullopt;
    auto found = mixer->values.find({type, control});
    if (found == mixer->values.end()) return std::nullopt;
    return found->second;
}

bool SimAudio::setControlValue(std::uint64_t handle, std::uint32_t controlId, std::uint32_t value) {
    std::lock_guard guard(mutex_);
    Mixer* mixer = mixerOfHandle(handle);
    if (!mixer) return false;
    auto [serial, type] = lineIdParts(controlId >> 4);
    std::uint32_t control = (controlId & 0xF) == 1 ? kControlVolume : kControlMute;
    if (mixer->serial != serial) return false;
    auto found = mixer->values.find({type, control});
    if (found == mixer->values.end()) return false;
    // Volume is capped at the mixer's maximum and mute becomes 0 or 1: with a maximum of 65535,
    // 70000 is stored as 65535, and a mute of 5 as 1.
    found->second =
        control == kControlVolume ? std::min(value, mixer->setup.maximum) : (value != 0 ? 1u : 0u);
    mixerChanged(mixer->serial);
    return true;
}

}  // namespace sim::usb
