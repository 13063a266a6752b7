#pragma once

#include <sound/asound.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/umockdev/Testbed.h"

namespace usblib_test {

// The mixer of a speakerphone's sound card as the kernel's ALSA core shows it on the
// card's control node (/dev/snd/controlC<N>): the controls a USB audio device gives,
// listed, described, read and written through the SNDRV_CTL_IOCTL_* requests
// alsa-lib sends, and a value event for each client that subscribed whenever a
// control changes, whoever changed it (the library, or another program from
// outside), read from the node as the kernel hands them out.
class SoundCardControls {
  public:
    struct Control {
        std::string name;
        bool boolean = false;
        long min = 0, max = 1;
        std::vector<long> values;  // one per channel
    };

    // What a speakerphone's card has: a stereo speaker volume, a mono microphone
    // volume, each with its switch, on ranges of their own as USB audio maps them.
    static std::vector<Control> speakerphoneMixer() {
        return {{"Speaker Playback Volume", false, 0, 80, {40, 40}},
                {"Speaker Playback Switch", true, 0, 1, {1, 1}},
                {"Mic Capture Volume", false, 0, 64, {32}},
                {"Mic Capture Switch", true, 0, 1, {1}}};
    }

    explicit SoundCardControls(int card, std::vector<Control> controls = speakerphoneMixer())
        : card_(card), controls_(std::move(controls)) {}

    // Answers one ioctl or read of the node; false for a request the kernel would
    // not know here (ENOTTY).
    bool handle(platform::testing::umockdev::IoctlCall& call) {
        using platform::testing::umockdev::IoctlBuffer;
        if (call.isRead()) return readEvents(call);
        const unsigned long request = call.request();
        switch (request) {
            case SNDRV_CTL_IOCTL_PVERSION:
                call.argument(sizeof(int)).put<int>(0, SNDRV_CTL_VERSION);
                break;
            case SNDRV_CTL_IOCTL_CARD_INFO: {
                snd_ctl_card_info info{};
                info.card = card_;
                copy(info.id, "Q60");
                copy(info.driver, "USB-Audio");
                copy(info.name, "Talvo 60");
                copy(info.longname, "Vantorel Talvo 60 at usb-0000:00:14.0-3.2, full speed");
                copy(info.mixername, "USB Mixer");
                call.argument(sizeof info).put(0, info);
                break;
            }
            case SNDRV_CTL_IOCTL_ELEM_LIST: {
                IoctlBuffer arg = call.argument(sizeof(snd_ctl_elem_list));
                auto list = arg.read<snd_ctl_elem_list>(0);
                const unsigned count = static_cast<unsigned>(controls_.size());
                list.count = count;
                list.used = 0;
                if (list.space > 0 && list.offset < count) {
                    const unsigned used = std::min(list.space, count - list.offset);
                    IoctlBuffer ids = arg.resolve(offsetof(snd_ctl_elem_list, pids),
                                                  used * sizeof(snd_ctl_elem_id));
                    for (unsigned i = 0; i < used; ++i)
                        ids.put(i * sizeof(snd_ctl_elem_id), idOf(list.offset + i));
                    list.used = used;
                }
                arg.put(0, list);
                break;
            }
            case SNDRV_CTL_IOCTL_ELEM_INFO: {
                IoctlBuffer arg = call.argument(sizeof(snd_ctl_elem_info));
                auto info = arg.read<snd_ctl_elem_info>(0);
                const int index = find(info.id);
                if (index < 0) return fail(call, ENOENT);
                const Control& c = controls_[static_cast<std::size_t>(index)];
                info.id = idOf(static_cast<unsigned>(index));
                info.type = c.boolean ? SNDRV_CTL_ELEM_TYPE_BOOLEAN : SNDRV_CTL_ELEM_TYPE_INTEGER;
                info.access = SNDRV_CTL_ELEM_ACCESS_READWRITE;
                info.count = static_cast<unsigned>(c.values.size());
                info.value.integer.min = c.min;
                info.value.integer.max = c.max;
                info.value.integer.step = 0;
                arg.put(0, info);
                break;
            }
            case SNDRV_CTL_IOCTL_ELEM_READ:
            case SNDRV_CTL_IOCTL_ELEM_WRITE: {
                IoctlBuffer arg = call.argument(sizeof(snd_ctl_elem_value));
                auto value = arg.read<snd_ctl_elem_value>(0);
                const int index = find(value.id);
                if (index < 0) return fail(call, ENOENT);
                Control& c = controls_[static_cast<std::size_t>(index)];
                if (request == SNDRV_CTL_IOCTL_ELEM_WRITE) {
                    std::vector<long> wanted(c.values.size());
                    for (std::size_t i = 0; i < wanted.size(); ++i) {
                        wanted[i] = value.value.integer.value[i];
                        if (wanted[i] < c.min || wanted[i] > c.max) return fail(call, EINVAL);
                    }
                    change(static_cast<unsigned>(index), wanted);
                }
                value.id = idOf(static_cast<unsigned>(index));
                for (std::size_t i = 0; i < c.values.size(); ++i)
                    value.value.integer.value[i] = c.values[i];
                arg.put(0, value);
                break;
            }
            case SNDRV_CTL_IOCTL_SUBSCRIBE_EVENTS: {
                IoctlBuffer arg = call.argument(sizeof(int));
                const int wanted = arg.read<int>(0);
                if (wanted < 0) {
                    arg.put<int>(0, events_.count(call.client()) ? 1 : 0);
                } else if (wanted > 0) {
                    events_[call.client()];
                } else {
                    events_.erase(call.client());
                }
                break;
            }
            default:
                return false;
        }
        call.succeed();
        return true;
    }

    // The card shows under another number (the phone re-enumerated); no one is
    // subscribed to the new node yet.
    void renumber(int card) {
        card_ = card;
        events_.clear();
    }
    // A client closed the node: its subscription and unread events go.
    void forget(std::uintptr_t client) { events_.erase(client); }
    void forgetAll() { events_.clear(); }
    // Whether some subscriber has events to read: the node polls readable.
    bool pending() const {
        return std::any_of(events_.begin(), events_.end(),
                           [](const auto& entry) { return !entry.second.empty(); });
    }

    // Another program changes a control (every channel).
    bool set(const std::string& name, long value) {
        for (unsigned i = 0; i < controls_.size(); ++i)
            if (controls_[i].name == name) {
                change(i, std::vector<long>(controls_[i].values.size(), value));
                return true;
            }
        return false;
    }
    std::vector<long> values(const std::string& name) const {
        for (const Control& c : controls_)
            if (c.name == name) return c.values;
        return {};
    }
    int subscribers() const { return static_cast<int>(events_.size()); }

  private:
    template <std::size_t N>
    static void copy(unsigned char (&to)[N], const char* text) {
        std::strncpy(reinterpret_cast<char*>(to), text, N - 1);
    }

    snd_ctl_elem_id idOf(unsigned index) const {
        snd_ctl_elem_id id{};
        id.numid = index + 1;
        id.iface = SNDRV_CTL_ELEM_IFACE_MIXER;
        copy(id.name, controls_[index].name.c_str());
        return id;
    }

    // By number when the caller gives one, otherwise by interface, name and index.
    int find(const snd_ctl_elem_id& id) const {
        if (id.numid != 0)
            return id.numid <= controls_.size() ? static_cast<int>(id.numid) - 1 : -1;
        for (unsigned i = 0; i < controls_.size(); ++i)
            if (id.iface == SNDRV_CTL_ELEM_IFACE_MIXER && id.index == 0 &&
                controls_[i].name == reinterpret_cast<const char*>(id.name))
                return static_cast<int>(i);
        return -1;
    }

    void change(unsigned index, const std::vector<long>& values) {
        if (controls_[index].values == values) return;
        controls_[index].values = values;
        snd_ctl_event event{};
        event.type = SNDRV_CTL_EVENT_ELEM;
        event.data.elem.mask = SNDRV_CTL_EVENT_MASK_VALUE;
        event.data.elem.id = idOf(index);
        for (auto& [client, queue] : events_) queue.push_back(event);
    }

    // As the kernel: whole events only, EAGAIN when none wait (alsa-lib's mixer reads
    // its node without blocking).
    bool readEvents(platform::testing::umockdev::IoctlCall& call) {
        auto found = events_.find(call.client());
        if (found == events_.end() || found->second.empty()) return fail(call, EAGAIN);
        platform::testing::umockdev::IoctlBuffer buffer = call.data();
        std::size_t done = 0;
        while (!found->second.empty() && done + sizeof(snd_ctl_event) <= buffer.size()) {
            buffer.put(done, found->second.front());
            found->second.pop_front();
            done += sizeof(snd_ctl_event);
        }
        if (done == 0) return fail(call, EINVAL);
        call.succeed(static_cast<long>(done));
        return true;
    }

    static bool fail(platform::testing::umockdev::IoctlCall& call, int error) {
        call.fail(error);
        return true;
    }

    int card_;
    std::vector<Control> controls_;
    std::map<std::uintptr_t, std::deque<snd_ctl_event>> events_;  // by subscribed client
};

}  // namespace usblib_test
