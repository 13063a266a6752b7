/*
 * Turns each USB sound card into a render and a capture endpoint and reaches their volume and mute
 * through the card's ALSA mixer. Queries enumerate udev afresh, so an endpoint id is plain text
 * that may outlive its card. Activating an id opens a mixer, picks the elements for level and
 * mute, and hands them to a volume object with its own watching thread. That thread turns mixer
 * changes into notifications; one lock guards the mixer, another the callbacks. When a mixer
 * cannot be opened, the cause is kept by id until a later activation gets through.
 */
#include "usblib/system/linux/AlsaAudio.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/text/Utf.h"
#include "platform/udev/SysfsAttribute.h"
#include "platform/udev/Udev.h"

namespace sys::linux_host {
using platform::udev::Udev;
namespace {

struct Card {
    int number = -1;
    std::u16string name;
    std::string usbDevice;  // its USB device's sys path
};

// Each byte above 0x7F becomes its own question mark, so a two-byte UTF-8 letter gives two of
// them; the result holds ASCII alone.
std::u16string widen(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text) out.push_back(c < 0x80 ? c : u'?');
    return out;
}

// The sound cards whose parent is a USB device, by card number.
std::vector<Card> usbCards() {
    std::vector<Card> cards;
    Udev udev;
    for (const auto& device : udev.enumerate("sound")) {
        const char* name = udev_device_get_sysname(device.get());
        // The sound subsystem also lists control and PCM nodes; the names beginning with "card"
        // stand for whole cards, one each.
        if (!name || std::string_view(name).substr(0, 4) != "card") continue;
        // libudev lends this parent as part of `device`: it is not released here and must not be
        // used after `device` goes.
        udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device");
        if (!usb) continue;
        std::string text = platform::udev::sysfs::text(usb, "product");
        if (text.empty()) text = "USB Audio Device";
        cards.push_back({std::atoi(name + 4), widen(text), udev_device_get_syspath(usb)});
    }
    // udev's order need not follow the numbers, and defaultEndpoint() takes the front card, so the
    // sort decides the default.
    std::sort(cards.begin(), cards.end(),
              [](const Card& a, const Card& b) { return a.number < b.number; });
    return cards;
}

// The inverse of parseId(): card 2 for rendering becomes "hw:2/render".
std::string idOf(int card, EndpointFlow flow) {
    return "hw:" + std::to_string(card) + (flow == EndpointFlow::Render ? "/render" : "/capture");
}

// Splits an id at its slash: in "hw:2/capture" the text from position 3 to the slash is the card
// and the rest the flow. On false `card` may already be written, so neither output may be used.
bool parseId(const std::string& id, int& card, EndpointFlow& flow) {
    if (!id.starts_with("hw:")) return false;
    const std::size_t slash = id.find('/');
    if (slash == std::string::npos) return false;
    card = std::atoi(id.substr(3, slash - 3).c_str());
    const std::string kind = id.substr(slash + 1);
    if (kind != "render" && kind != "capture") return false;
    flow = kind == "render" ? EndpointFlow::Render : EndpointFlow::Capture;
    return true;
}

// One endpoint's master volume and mute on a card's mixer: the level on one element
// and the mute on one (the same, or another: a switch without a volume still mutes).
// Either may be missing; without a volume the level reads full.
class AlsaEndpointVolume final : public IEndpointVolume {
  public:
    AlsaEndpointVolume(snd_mixer_t* mixer, snd_mixer_elem_t* volume, snd_mixer_elem_t* mute,
                       EndpointFlow flow)
        : mixer_(mixer), volume_(volume), mute_(mute), playback_(flow == EndpointFlow::Render) {
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        // Runs before the thread starts, so no lock is needed, and gives watch() a starting state:
        // its first notification then tells a real change.
        read(level_, muted_);
        thread_ = std::thread([this] { watch(); });
    }
    ~AlsaEndpointVolume() override {
        // The order matters: the write ends the thread's endless poll, the join waits until it has
        // left the mixer, and then the descriptor and the mixer can be closed.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(wake_);
        snd_mixer_close(mixer_);
    }

    bool getMasterVolumeScalar(float& level) override {
        std::lock_guard guard(mutex_);
        bool muted = false;
        return read(level, muted);
    }
    bool getMute(bool& muted) override {
        std::lock_guard guard(mutex_);
        float level = 0;
        return read(level, muted);
    }
    bool setMasterVolumeScalar(float level, const Guid& context) override {
        std::lock_guard guard(mutex_);
        if (!volume_) return false;
        long min = 0, max = 0;
        range(min, max);
        // The level is cut to 0..1 and spread over the element's own steps: with a range of 10 to
        // 50, 0.5 gives 10 + 20 = 30, and read() turns 30 back into 20 / 40 = 0.5.
        const long raw = min + std::lround(std::clamp(level, 0.0f, 1.0f) * float(max - min));
        // Set under the same lock as the write, so the notification watch() makes of this change
        // carries the caller's context.
        context_ = context;
        const int result = playback_ ? snd_mixer_selem_set_playback_volume_all(volume_, raw)
                                     : snd_mixer_selem_set_capture_volume_all(volume_, raw);
        return result == 0;
    }
    bool setMute(bool muted, const Guid& context) override {
        std::lock_guard guard(mutex_);
        if (!mute_) return false;
        context_ = context;
        // ALSA's switch says whether sound passes, the reverse of mute: muting writes 0.
        const int on = muted ? 0 : 1;
        const int result = playback_ ? snd_mixer_selem_set_playback_switch_all(mute_, on)
                                     : snd_mixer_selem_set_capture_switch_all(mute_, on);
        return result == 0;
    }
    bool registerNotify(IEndpointVolumeCallback* callback) override {
        std::lock_guard guard(callbackMutex_);
        return callbacks_.insert(callback).second;
    }
    bool unregisterNotify(IEndpointVolumeCallback* callback) override {
        // Waits for a notification in progress: it runs under this lock.
        std::lock_guard guard(callbackMutex_);
        return callbacks_.erase(callback) == 1;
    }

  private:
    void range(long& min, long& max) {
        if (playback_)
            snd_mixer_selem_get_playback_volume_range(volume_, &min, &max);
        else
            snd_mixer_selem_get_capture_volume_range(volume_, &min, &max);
    }
    // The caller holds `mutex_`, except the constructor, which has no thread yet. The front left
    // channel stands for the whole endpoint, as the setters write all channels alike. On false the
    // outputs hold no usable reading.
    bool read(float& level, bool& muted) {
        level = 1.0f;
        if (volume_) {
            long min = 0, max = 0, raw = 0;
            range(min, max);
            const int result =
                playback_
                    ? snd_mixer_selem_get_playback_volume(volume_, SND_MIXER_SCHN_FRONT_LEFT, &raw)
                    : snd_mixer_selem_get_capture_volume(volume_, SND_MIXER_SCHN_FRONT_LEFT, &raw);
            if (result != 0) return false;
            // An element whose range is empty reads 0, which also avoids a division by zero.
            level = max > min ? float(raw - min) / float(max - min) : 0.0f;
        }
        int on = 1;
        if (mute_) {
            const int result =
                playback_
                    ? snd_mixer_selem_get_playback_switch(mute_, SND_MIXER_SCHN_FRONT_LEFT, &on)
                    : snd_mixer_selem_get_capture_switch(mute_, SND_MIXER_SCHN_FRONT_LEFT, &on);
            if (result != 0) return false;
        }
        muted = on == 0;
        return true;
    }

    // The mixer's changes, whoever made them, become notifications.
    void watch() {
        for (;;) {
            std::vector<pollfd> fds;
            {
                // The lock covers the gathering of descriptors but not the poll, so getters and
                // setters are not held up while the thread waits.
                std::lock_guard guard(mutex_);
                const int count = snd_mixer_poll_descriptors_count(mixer_);
                fds.resize(static_cast<std::size_t>(std::max(count, 0)) + 1);
                snd_mixer_poll_descriptors(mixer_, fds.data() + 1, static_cast<unsigned>(count));
            }
            fds[0] = {wake_, POLLIN, 0};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            // A card unplugged leaves its node ready for ever, each read failing: its
            // mixer has nothing more to tell, and polling on would spin.
            if (std::any_of(fds.begin() + 1, fds.end(),
                            [](const pollfd& fd) { return fd.revents & (POLLERR | POLLHUP | POLLNVAL); }))
                return;
            EndpointNotification note;
            bool changed = false;
            {
                std::lock_guard guard(mutex_);
                if (snd_mixer_handle_events(mixer_) == -ENODEV) return;
                float level = 0;
                bool muted = false;
                // Mixer events that leave level and mute as they were, such as a change to another
                // element, are dropped here.
                if (read(level, muted) && (level != level_ || muted != muted_)) {
                    level_ = level;
                    muted_ = muted;
                    changed = true;
                    note.eventContext = context_;
                    note.muted = muted;
                    note.masterVolume = level;
                    note.channels = 1;
                    note.channelVolumes = {level};
                }
            }
            if (!changed) continue;
            // `mutex_` is free by now, so a callback may read or set the volume. It must not
            // register, unregister or destroy this object: the first two would wait for the lock
            // held here, the last for this very thread. `note` lives just for this round.
            std::lock_guard guard(callbackMutex_);
            for (IEndpointVolumeCallback* callback : callbacks_) callback->OnNotify(&note);
        }
    }

    std::mutex mutex_;  // the mixer
    snd_mixer_t* mixer_;
    snd_mixer_elem_t* volume_;
    snd_mixer_elem_t* mute_;
    bool playback_;
    float level_ = 0;
    bool muted_ = false;
    Guid context_;
    std::mutex callbackMutex_;
    std::set<IEndpointVolumeCallback*> callbacks_;
    int wake_ = -1;
    std::thread thread_;
};

enum class ControlKind { Volume, Switch };

bool has(snd_mixer_elem_t* e, bool playback, ControlKind kind) {
    if (kind == ControlKind::Volume)
        return playback ? snd_mixer_selem_has_playback_volume(e)
                        : snd_mixer_selem_has_capture_volume(e);
    return playback ? snd_mixer_selem_has_playback_switch(e) : snd_mixer_selem_has_capture_switch(e);
}

// The element of the endpoint's level or mute. The USB audio driver names a feature
// unit after its own string or after its terminals: "PCM" for the USB stream, "Mic",
// "Headset" for a bidirectional terminal (a speakerphone's), "Phone" for a
// telephony one, "Speaker" and the like for the output. A "Mic" element on the
// playback side is the sidetone, never the speaker's level.
snd_mixer_elem_t* chooseElement(snd_mixer_t* mixer, bool playback, ControlKind kind) {
    static const std::vector<std::string_view> kPlayback{"Speaker", "Headset", "PCM", "Phone",
                                                         "Master"};
    static const std::vector<std::string_view> kCapture{"Mic", "Headset", "Phone", "Capture"};
    // The outer loop runs over the names, so rank in the list beats order in the mixer: with "PCM"
    // first in the mixer and "Speaker" second, both with the wanted control, "Speaker" is taken.
    for (std::string_view preferred : playback ? kPlayback : kCapture)
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_get_name(e) == preferred && has(e, playback, kind)) return e;
    // No listed name fits: the first element with the control will do. A playback name with "Mic"
    // in it is passed over, even if that leaves the endpoint without the control.
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
        const std::string_view name = snd_mixer_selem_get_name(e);
        if (has(e, playback, kind) && !(playback && name.find("Mic") != std::string_view::npos))
            return e;
    }
    return nullptr;
}

// Why the control node of `card` cannot be had, when alsa-lib failed on it with
// `alsaError`. alsa-lib may give a refused open as a card that is not there: the node
// is asked again here as alsa-lib asks it, opened and asked its protocol version
// (SNDRV_CTL_IOCTL_PVERSION), for the true cause.
std::string controlFailure(int card, int alsaError) {
    const std::string node = "/dev/snd/controlC" + std::to_string(card);
    int error = 0;
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
    } else {
        int version = 0;
        if (::ioctl(fd, _IOR('U', 0x00, int), &version) < 0) error = errno;
        ::close(fd);
    }
    // Both steps worked this time, so the node gives no cause and alsa-lib's own error is told.
    if (error == 0) return "cannot open the mixer of " + node + ": " + snd_strerror(alsaError);
    return ControlOpenFailureText("cannot open " + node, error);
}

void quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::string ControlOpenFailureText(const std::string& what, int error) {
    std::string text = what + ": " + std::strerror(error);
    // The rules give a card's nodes to the user at the seat; anyone else needs the group.
    if (error == EACCES || error == EPERM)
        text += ": add the user to the group audio, see the README";
    return text;
}

// A card that cannot be opened is simply not used; alsa-lib would print about it.
AlsaAudio::AlsaAudio() {
    // The handler is process-wide: it silences alsa-lib for other users of it in the process too.
    snd_lib_error_set_handler(&quiet);
}
AlsaAudio::~AlsaAudio() = default;

std::vector<std::string> AlsaAudio::activeEndpoints(EndpointFlow flow) {
    std::vector<std::string> ids;
    // No mixer is opened here: a card gets an id for either flow even if it lacks the controls,
    // and activateVolume() then returns null.
    for (const Card& card : usbCards()) ids.push_back(idOf(card.number, flow));
    return ids;
}

std::optional<std::u16string> AlsaAudio::endpointProperty(const std::string& id,
                                                          EndpointProperty property) {
    int number = 0;
    EndpointFlow flow{};
    if (!parseId(id, number, flow)) return std::nullopt;
    // Looked up afresh, so an id whose card was unplugged gives nothing. With the product text
    // "Desk", "hw:1/render" reads "Speakers (Desk)".
    for (const Card& card : usbCards()) {
        if (card.number != number) continue;
        const std::u16string kind = flow == EndpointFlow::Render ? u"Speakers" : u"Microphone";
        switch (property) {
            case EndpointProperty::InterfaceFriendlyName:
                return card.name;
            case EndpointProperty::DeviceDescription:
                return kind;
            case EndpointProperty::DeviceFriendlyName:
                return kind + u" (" + card.name + u")";
            case EndpointProperty::ContainerId:
                return platform::utf8ToUtf16(card.usbDevice);
        }
    }
    return std::nullopt;
}

std::optional<std::string> AlsaAudio::defaultEndpoint(EndpointFlow flow) {
    std::vector<Card> cards = usbCards();
    if (cards.empty()) return std::nullopt;
    return idOf(cards.front().number, flow);
}

std::unique_ptr<IEndpointVolume> AlsaAudio::activateVolume(const std::string& id) {
    int number = 0;
    EndpointFlow flow{};
    if (!parseId(id, number, flow)) return nullptr;
    // Takes `mutex_` itself, so it must be called without it; the lock is not recursive.
    const auto failed = [&](std::string why) -> std::unique_ptr<IEndpointVolume> {
        std::lock_guard guard(mutex_);
        failures_[id] = std::move(why);
        return nullptr;
    };
    snd_mixer_t* mixer = nullptr;
    if (const int error = snd_mixer_open(&mixer, 0); error != 0)
        return failed(std::string("cannot open a mixer: ") + snd_strerror(error));
    const std::string device = "hw:" + std::to_string(number);
    int error = snd_mixer_attach(mixer, device.c_str());
    // The simple element class must be registered before the load, which fills the mixer with its
    // elements. The first error skips the remaining steps.
    if (error == 0) error = snd_mixer_selem_register(mixer, nullptr, nullptr);
    if (error == 0) error = snd_mixer_load(mixer);
    if (error != 0) {
        snd_mixer_close(mixer);
        return failed(controlFailure(number, error));
    }
    {
        std::lock_guard guard(mutex_);
        failures_.erase(id);
    }
    const bool playback = flow == EndpointFlow::Render;
    snd_mixer_elem_t* volume = chooseElement(mixer, playback, ControlKind::Volume);
    snd_mixer_elem_t* mute = chooseElement(mixer, playback, ControlKind::Switch);
    // No failure is recorded: the card opened but has nothing to control in this direction, so
    // activationFailure() stays empty.
    if (!volume && !mute) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<AlsaEndpointVolume>(mixer, volume, mute, flow);
}

std::string AlsaAudio::activationFailure(const std::string& id) {
    std::lock_guard guard(mutex_);
    auto found = failures_.find(id);
    return found == failures_.end() ? std::string() : found->second;
}

}  // namespace sys::linux_host
