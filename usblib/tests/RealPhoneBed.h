#pragma once

#include <linux/hidraw.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/testing/umockdev/Testbed.h"
#include "platform/text/Utf.h"
#include "sim/usb/SimDevice.h"
#include "sim/usb/SimPhone.h"
#include "usblib/tests/RealSoundCard.h"

namespace usblib_test {

using platform::testing::umockdev::IoctlBuffer;
using platform::testing::umockdev::IoctlCall;
using platform::testing::umockdev::Testbed;

// A phone's sound card: its controls, and whether the card comes only when the test
// adds it (RealPhoneBed::addCard), after the phone's other devices.
struct PhoneCard {
    std::vector<SoundCardControls::Control> controls = SoundCardControls::speakerphoneMixer();
    bool later = false;
    // Every call on the card's control node fails with this (0: none): the bed's
    // stand-in for a node the user may not open, which alsa-lib, opening a node, meets
    // at once. (A refused open cannot be made here: root opens any file.)
    int refusal = 0;
};

// Speakerphones of the simulated world shown to the real machine through umockdev:
// each phone's present face becomes sysfs devices (the USB device with its
// descriptors, its interfaces, the HID device with its hidraw node, the sound card
// with its control node), and ioctl handlers answer the hidraw feature reports and
// the usbdevfs requests libusb makes from the same phone model the simulated world
// uses, and alsa-lib's control requests from the card's mixer (SoundCardControls),
// which stays with the phone across its re-enumerations as a device keeps its levels. When the
// model says the device goes away and comes back (a reset, a manifested image that boots), the bed
// sends the removals and the new arrivals as uevents, as the kernel would. The machine is laid out
// as the kernel lays out a PC's: an xHCI controller (a PCI device) with two root hubs, usb1 (USB 2,
// bus 1) and usb2 (USB 3, bus 2), and a hub on port 3 of usb1 (1-3). A phone goes on a port named
// as sysfs names it: "1-3.2" (port 2 of that hub), "1-10" (port 10 of usb1), "1-3.4.1" behind a
// second hub. Below a phone: its interfaces (1-3.2:1.0 ...), the HID device with hidraw/hidrawN
// below it, and sound/cardN with its controlCN below the audio control interface.
class RealPhoneBed {
  public:
    // Where a phone is: a port of the hub on root port 3, or a place as sysfs names it.
    struct Place {
        Place(std::uint32_t port) : name(portName(port)) {}
        Place(std::string place) : name(std::move(place)) {}
        Place(const char* place) : name(place) {}
        std::string name;
    };

    explicit RealPhoneBed(Testbed& bed) : bed_(bed) {
        controller_ =
            bed_.addDevice("pci", "0000:00:14.0", "",
                           {{"vendor", "0x8086"}, {"device", "0xa36d"}, {"class", "0x0c0330"}},
                           {{"PCI_SLOT_NAME", "0000:00:14.0"}, {"DRIVER", "xhci_hcd"}});
        hubs_["usb1"] = addUsb("usb1", controller_, rootHubFace(2), 1, 12);
        hubs_["usb2"] = addUsb("usb2", controller_, rootHubFace(3), 2, 6);
        addHub("1-3");
    }
    RealPhoneBed(const RealPhoneBed&) = delete;
    RealPhoneBed& operator=(const RealPhoneBed&) = delete;

    // A hub at a place ("1-3", "1-3.4"), its parent there already.
    void addHub(const std::string& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            hubs_[place] = addUsb(place, hubs_.at(parentOf(place)), hubFace(), busOf(place), 4);
        });
    }

    // Plugs a phone into a port of the hub on root port 3, or at a place.
    // Changes run on the test bed's thread, between two calls of the handlers.
    using Card = PhoneCard;
    void plug(const Place& place, const sim::usb::SimSpeakerphone& setup, Card card = {}) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto& slot = phones_[place.name];
            slot = std::make_unique<Slot>(setup, card);
            enumerate(place.name, *slot);
        });
    }
    // Plugs a phone whose USB device comes alone: its interfaces (and what is below
    // them) come with addInterfaces, as the kernel adds them once it has configured a
    // device it has told of already.
    void plugWithoutInterfaces(const Place& place, const sim::usb::SimSpeakerphone& setup) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto& slot = phones_[place.name];
            slot = std::make_unique<Slot>(setup, Card{});
            enumerate(place.name, *slot, false);
        });
    }
    void addInterfaces(const Place& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end() || found->second->devices.size() != 1) return;
            addFunctions(place.name, *found->second, found->second->generation);
        });
    }
    // The phone's sound card comes (again), below its audio control interface.
    void addCard(const Place& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end() || found->second->cardInterface.empty()) return;
            addCard(*found->second, found->second->generation, found->second->cardInterface);
        });
    }
    // The PC's own sound card (its HD audio controller's), card 0: a phone's cards
    // come after it.
    void addOnboardCard() {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            const std::string audio =
                bed_.addDevice("pci", "0000:00:1f.3", "",
                               {{"vendor", "0x8086"}, {"device", "0xa348"}, {"class", "0x040300"}},
                               {{"PCI_SLOT_NAME", "0000:00:1f.3"}, {"DRIVER", "snd_hda_intel"}});
            const unsigned n = nextCard_++;
            const std::string card = bed_.addDevice("sound", "sound/card" + std::to_string(n),
                                                    audio, {{"number", std::to_string(n)}}, {});
            bed_.addDevice("sound", "controlC" + std::to_string(n), card,
                           {{"dev", "116:" + std::to_string(n * 32)}},
                           {{"DEVNAME", "/dev/snd/controlC" + std::to_string(n)}});
        });
    }
    // The phone's card's control node refuses every call with `refusal` (0: none) from
    // now on, and udev tells of a change of the card, as when its rules ran again.
    void changeCard(const Place& place, int refusal) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end() || found->second->card.empty()) return;
            found->second->cardRefusal = refusal;
            bed_.uevent(found->second->card.front(), "change");
        });
    }
    // Calls the phone cards' control nodes refused.
    int refusedCardCalls() {
        std::lock_guard guard(mutex_);
        return refusedCardCalls_;
    }
    // The phone's sound card goes while the phone stays (its driver let it go): the
    // node stays ready for its openers, every call failing, as the kernel leaves a
    // disconnected card's node.
    void removeCard(const Place& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end() || found->second->card.empty()) return;
            Slot& slot = *found->second;
            for (auto it = slot.card.rbegin(); it != slot.card.rend(); ++it) {
                bed_.removeDevice(*it);
                std::erase(slot.devices, *it);
            }
            slot.card.clear();
            slot.mixer.forgetAll();
            bed_.setReadable(slot.controlNode, true);
            slot.controlNode.clear();
        });
    }
    void unplug(const Place& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end()) return;
            vanish(*found->second);
            phones_.erase(found);
        });
    }
    // The phone goes, its sysfs folders with it, but no event tells of it (the kernel
    // dropped them); its nodes answer ENODEV.
    void unplugUnseen(const Place& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end()) return;
            vanish(*found->second, false);
            phones_.erase(found);
        });
    }
    // The user pulls the phone out and puts it back: it shows the face its state says.
    void replug(const Place& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found != phones_.end()) reenumerate(place.name, *found->second);
        });
    }
    // A quick replug whose uevents are read only once the phone is back: sysfs shows
    // the same devices before and after every look. (The USB device's own pair of
    // uevents stands for all: a burst of them all overflows the test bed's sender.)
    void replugUnseen(const Place& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end() || found->second->devices.empty()) return;
            const std::string& device = found->second->devices.front();
            bed_.uevent(device, "remove");
            bed_.uevent(device, "add");
        });
    }
    // The sys paths of the phone's devices, its USB device first, parents before children.
    std::vector<std::string> devices(const Place& place) {
        std::lock_guard guard(mutex_);
        auto found = phones_.find(place.name);
        return found == phones_.end() ? std::vector<std::string>{} : found->second->devices;
    }
    // A uevent for one device alone, sysfs left as it is (a look that lags the events).
    void uevent(const std::string& sysPath, const std::string& action) {
        bed_.run([&] { bed_.uevent(sysPath, action); });
    }
    // The phone's hidraw node goes from /dev while its devices stay: opening it fails.
    void removeHidrawNode(const Place& place) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end()) return;
            for (const std::string& node : found->second->hidrawNodes)
                std::remove((bed_.rootDir() + node).c_str());
        });
    }
    // Calls `fn` with the phone model, under the bed's lock.
    void withPhone(const Place& place, const std::function<void(sim::usb::SimPhone&)>& fn) {
        std::lock_guard guard(mutex_);
        auto found = phones_.find(place.name);
        if (found != phones_.end()) fn(found->second->phone);
    }
    bool inDownloadMode(const Place& place) {
        bool download = false;
        withPhone(place, [&](sim::usb::SimPhone& p) { download = p.downloadMode; });
        return download;
    }
    // Calls `fn` with the phone's sound card mixer, as another program would change it:
    // the events it causes go out to alsa-lib's subscribers.
    void withMixer(const Place& place, const std::function<void(SoundCardControls&)>& fn) {
        bed_.run([&] {
            std::lock_guard guard(mutex_);
            auto found = phones_.find(place.name);
            if (found == phones_.end()) return;
            fn(found->second->mixer);
            bed_.setReadable(found->second->controlNode, found->second->mixer.pending());
        });
    }
    // Calls that reached the control node of a card after it went away.
    int goneCardCalls() {
        std::lock_guard guard(mutex_);
        return goneCardCalls_;
    }
    // What libusb asked of the phone's usbdevfs nodes, by request name.
    std::vector<std::string> usbRequests() {
        std::lock_guard guard(mutex_);
        return usbRequests_;
    }
    // Whether the interface of the phone on `port` has its kernel driver now.
    bool driverBound(const Place& place, unsigned interface) {
        std::lock_guard guard(mutex_);
        auto found = phones_.find(place.name);
        return found != phones_.end() && !found->second->detached.count(interface);
    }
    bool claimed(const Place& place) {
        std::lock_guard guard(mutex_);
        auto found = phones_.find(place.name);
        return found != phones_.end() && !found->second->claimed.empty();
    }
    // Edits a phone's descriptors as the kernel keeps them (sysfs and usbfs alike),
    // at each of its enumerations; called under the bed's lock.
    std::function<void(std::vector<std::uint8_t>&)> onDescriptors;
    // Called (under the bed's lock) with every feature report before the phone answers.
    std::function<void()> onFeature;
    // Called (under the bed's lock) with each download block before the phone takes it;
    // true pulls the phone out instead: the transfer fails as the kernel fails it.
    std::function<bool(std::uint16_t)> onDownload;

    static std::string portName(std::uint32_t port) { return "1-3." + std::to_string(port); }

  private:
    struct Slot {
        Slot(const sim::usb::SimSpeakerphone& setup, const Card& given)
            : phone(setup),
              mixer(0, given.controls),
              cardLater(given.later),
              cardRefusal(given.refusal) {}
        sim::usb::SimPhone phone;
        std::vector<std::string> devices;  // sys paths, parents first
        std::set<unsigned> claimed;
        std::set<unsigned> detached;  // interfaces whose kernel driver was taken off
        // Finished URBs waiting to be reaped, by the face whose node took them: a device
        // that went away still hands back what it finished, to its old node only.
        std::map<std::uint64_t, std::deque<IoctlBuffer>> reaped;
        std::uint64_t generation = 0;  // the face a node handler belongs to
        SoundCardControls mixer;
        bool cardLater = false;
        int cardRefusal = 0;
        std::vector<std::string> hidrawNodes;
        std::string cardInterface;      // the interface the card goes below
        std::vector<std::string> card;  // the card's sys paths, card first
        std::string controlNode;        // of the present face's sound card, if it has one
    };

    // The xHCI controller's root hubs: the USB 2 one and the USB 3 one.
    static sim::usb::SimDevice rootHubFace(std::uint16_t product) {
        return {.vendor = 0x1D6B,
                .product = product,
                .bcdDevice = 0x0601,
                .deviceClass = 9,
                .manufacturer = u"Linux 6.1.0-13-amd64 xhci-hcd",
                .productText = u"xHCI Host Controller",
                .serial = u"0000:00:14.0",
                .description = u"USB Root Hub",
                .interfaces = {{.interfaceClass = 9}}};
    }
    static sim::usb::SimDevice hubFace() {
        return {.vendor = 0x0424,
                .product = 0x2514,
                .bcdDevice = 0x0b53,
                .deviceClass = 9,
                .productText = u"USB 2.0 Hub",
                .interfaces = {{.interfaceClass = 9}}};
    }

    static std::string hex(unsigned value, int digits) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*x", digits, value);
        return text;
    }

    // "1-3.2" is on bus 1, below "1-3"; "1-10" below "usb1".
    static unsigned busOf(const std::string& place) {
        return static_cast<unsigned>(std::stoul(place.substr(place.starts_with("usb") ? 3 : 0)));
    }
    static std::string parentOf(const std::string& place) {
        const std::size_t dot = place.rfind('.');
        return dot != std::string::npos ? place.substr(0, dot)
                                        : "usb" + place.substr(0, place.find('-'));
    }

    // Adds a USB device with its interfaces (no HID or sound below them). `ready` gets
    // the device's usbfs node before the device is announced, to attach its handler.
    std::string addUsb(const std::string& name, const std::string& parent,
                       const sim::usb::SimDevice& face, unsigned bus, unsigned ports = 0,
                       const std::function<void(const std::string&)>& ready = {},
                       bool interfaces = true) {
        const unsigned devnum = nextDevnum_[bus]++;
        char nodeName[32];
        std::snprintf(nodeName, sizeof nodeName, "/dev/bus/usb/%03u/%03u", bus, devnum);
        auto device = sim::usb::DeviceDescriptorOf(face);
        std::vector<std::uint8_t> descriptors(device.begin(), device.end());
        const auto config = sim::usb::ConfigurationDescriptorOf(face);
        descriptors.insert(descriptors.end(), config.begin(), config.end());
        if (face.deviceClass != 9 && onDescriptors) onDescriptors(descriptors);
        const bool superSpeed = face.vendor == 0x1D6B && face.product == 3;
        Testbed::Pairs attributes{{"busnum", std::to_string(bus)},
                                  {"devnum", std::to_string(devnum)},
                                  {"idVendor", hex(face.vendor, 4)},
                                  {"idProduct", hex(face.product, 4)},
                                  {"bcdDevice", hex(face.bcdDevice, 4)},
                                  {"bConfigurationValue", "1"},
                                  {"speed", superSpeed              ? "5000"
                                            : face.deviceClass == 9 ? "480"
                                                                    : "12"},
                                  {"maxchild", std::to_string(ports)},
                                  {"dev", "189:" + std::to_string((bus - 1) * 128 + devnum - 1)}};
        auto text = [&](const char* key, const std::u16string& value) {
            if (!value.empty()) attributes.emplace_back(key, platform::utf16ToUtf8(value));
        };
        text("manufacturer", face.manufacturer);
        text("product", face.productText);
        text("serial", face.serial);
        text("configuration", face.configurationText);
        // usbfs answers a read with the descriptors, which libusb reads on a wrapped fd:
        // the node is whole, and answers, before the device is announced.
        const std::string node = bed_.rootDir() + nodeName;
        std::filesystem::create_directories(node.substr(0, node.rfind('/')));
        std::ofstream(node, std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptors.data()),
                   static_cast<std::streamsize>(descriptors.size()));
        if (ready) ready(nodeName);
        const std::string path = bed_.addDevice("usb", name, parent, attributes,
                                                {{"DEVTYPE", "usb_device"},
                                                 {"DEVNAME", nodeName},
                                                 {"BUSNUM", hex(bus, 3)},
                                                 {"DEVNUM", hex(devnum, 3)}});
        bed_.setBinaryAttribute(path, "descriptors", descriptors);
        lastNode_ = nodeName;
        if (interfaces) addInterfaces(name, path, face);
        return path;
    }

    void addInterfaces(const std::string& name, const std::string& path,
                       const sim::usb::SimDevice& face) {
        for (std::size_t i = 0; i < face.interfaces.size(); ++i) {
            const sim::usb::SimInterface& in = face.interfaces[i];
            Testbed::Pairs ia{{"bInterfaceNumber", hex(static_cast<unsigned>(i), 2)},
                              {"bInterfaceClass", hex(in.interfaceClass, 2)},
                              {"bInterfaceSubClass", hex(in.subclass, 2)},
                              {"bInterfaceProtocol", hex(in.protocol, 2)}};
            if (!in.text.empty()) ia.emplace_back("interface", platform::utf16ToUtf8(in.text));
            lastInterfaces_.push_back(bed_.addDevice("usb", name + ":1." + std::to_string(i), path,
                                                     ia, {{"DEVTYPE", "usb_interface"}}));
        }
    }

    void enumerate(const std::string& place, Slot& slot, bool interfaces = true) {
        const sim::usb::SimDevice face = slot.phone.face();
        lastInterfaces_.clear();
        slot.claimed.clear();
        slot.detached.clear();
        const std::uint64_t generation = ++slot.generation;
        Slot* s = &slot;
        // Every node answers before its device is announced: a program opens a node as
        // soon as it hears of it, and an open made before the handler keeps the plain file.
        const std::string path = addUsb(
            place, hubs_.at(parentOf(place)), face, busOf(place), 0,
            [&](const std::string& usbNode) {
                bed_.attachIoctl(usbNode, [this, s, generation](IoctlCall& call) {
                    std::lock_guard guard(mutex_);
                    const bool reap = call.request() == USBDEVFS_REAPURB ||
                                      call.request() == USBDEVFS_REAPURBNDELAY;
                    if (!alive(s) || (s->generation != generation && !reap)) {
                        call.fail(ENODEV);
                        return true;
                    }
                    return usbfs(*s, generation, call);
                });
            },
            false);
        slot.devices = {path};
        if (interfaces) addFunctions(place, slot, generation);
    }

    // The phone's interfaces, with the HID devices and sound card below them.
    void addFunctions(const std::string& place, Slot& slot, std::uint64_t generation) {
        const sim::usb::SimDevice face = slot.phone.face();
        lastInterfaces_.clear();
        addInterfaces(place, slot.devices.front(), face);
        Slot* s = &slot;
        slot.devices.insert(slot.devices.end(), lastInterfaces_.begin(), lastInterfaces_.end());
        for (std::size_t i = 0; i < face.interfaces.size(); ++i) {
            const sim::usb::SimInterface& in = face.interfaces[i];
            const std::string& interface = lastInterfaces_[i];
            if (in.hid) {
                const unsigned n = nextHid_++;
                char hidName[32];
                std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", face.vendor,
                              face.product, n);
                const std::string hid = bed_.addDevice("hid", hidName, interface, {}, {});
                const std::string node = "/dev/hidraw" + std::to_string(n);
                slot.hidrawNodes.push_back(node);
                slot.devices.push_back(hid);
                bed_.attachIoctl(node, [this, s, generation](IoctlCall& call) {
                    std::lock_guard guard(mutex_);
                    if (!alive(s) || s->generation != generation) {
                        call.fail(ENODEV);
                        return true;
                    }
                    return hidraw(*s, call);
                });
                slot.devices.push_back(bed_.addDevice("hidraw", "hidraw/hidraw" + std::to_string(n),
                                                      hid, {{"dev", "241:" + std::to_string(n)}},
                                                      {{"DEVNAME", node}}));
            }
            if (in.interfaceClass == 1 && in.subclass == 1) {
                slot.cardInterface = interface;
                if (!slot.cardLater) addCard(slot, generation, interface);
            }
        }
    }

    // The sound card and its control node, whose calls the phone's mixer answers.
    void addCard(Slot& slot, std::uint64_t generation, const std::string& interface) {
        const unsigned n = nextCard_++;
        const std::string card = bed_.addDevice("sound", "sound/card" + std::to_string(n),
                                                interface, {{"number", std::to_string(n)}}, {});
        const std::string node = "/dev/snd/controlC" + std::to_string(n);
        // The control node answers before it is announced (below).
        bed_.makePollable(node);
        slot.mixer.renumber(static_cast<int>(n));
        slot.controlNode = node;
        Slot* s = &slot;
        bed_.attachIoctl(
            node,
            [this, s, generation, node](IoctlCall& call) {
                std::lock_guard guard(mutex_);
                if (!alive(s) || s->generation != generation || s->controlNode != node) {
                    ++goneCardCalls_;
                    call.fail(ENODEV);
                    return true;
                }
                if (s->cardRefusal != 0) {
                    ++refusedCardCalls_;
                    call.fail(s->cardRefusal);
                    return true;
                }
                const bool handled = s->mixer.handle(call);
                bed_.setReadable(s->controlNode, s->mixer.pending());
                return handled;
            },
            [this, s, generation, node](std::uintptr_t client) {
                std::lock_guard guard(mutex_);
                if (!alive(s) || s->generation != generation || s->controlNode != node) return;
                s->mixer.forget(client);
                bed_.setReadable(s->controlNode, s->mixer.pending());
            });
        slot.card = {
            card, bed_.addDevice("sound", "controlC" + std::to_string(n), card,
                                 {{"dev", "116:" + std::to_string(n * 32)}}, {{"DEVNAME", node}})};
        slot.devices.insert(slot.devices.end(), slot.card.begin(), slot.card.end());
    }

    bool alive(const Slot* slot) const {
        for (const auto& [place, s] : phones_)
            if (s.get() == slot) return true;
        return false;
    }

    // The kernel tells of the children before their parents (unless its events are lost).
    void vanish(Slot& slot, bool told = true) {
        for (auto it = slot.devices.rbegin(); it != slot.devices.rend(); ++it)
            if (told)
                bed_.removeDevice(*it);
            else
                bed_.removeDeviceUnseen(*it);
        slot.devices.clear();
        slot.card.clear();
        slot.hidrawNodes.clear();
        // The card's subscribers go with its node, which stays ready for its openers, every
        // call failing, as the kernel leaves a disconnected card's node.
        slot.mixer.forgetAll();
        if (!slot.controlNode.empty()) bed_.setReadable(slot.controlNode, true);
        slot.controlNode.clear();
        ++slot.generation;
    }

    void reenumerate(const std::string& place, Slot& slot) {
        vanish(slot);
        slot.phone.reappear();
        enumerate(place, slot);
    }

    std::string placeOf(const Slot& slot) const {
        for (const auto& [place, s] : phones_)
            if (s.get() == &slot) return place;
        return {};
    }

    bool hidraw(Slot& slot, IoctlCall& call) {
        const unsigned long request = call.request();
        if (_IOC_TYPE(request) != 'H') return false;
        const bool set = _IOC_NR(request) == _IOC_NR(HIDIOCSFEATURE(0));
        if (!set && _IOC_NR(request) != _IOC_NR(HIDIOCGFEATURE(0))) return false;
        IoctlBuffer buffer = call.argument(_IOC_SIZE(request));
        std::vector<std::uint8_t> report(buffer.bytes().begin(), buffer.bytes().end());
        if (onFeature) onFeature();
        if (!slot.phone.featureReport(set, report)) {
            call.fail(EPIPE);
            return true;
        }
        if (!set) buffer.write(0, report);
        call.succeed(static_cast<long>(report.size()));
        return true;
    }

    // One control transfer of an URB (setup packet first), answered by the model.
    int control(Slot& slot, std::vector<std::uint8_t>& transfer, bool& reenumerate) {
        if (transfer.size() < 8) return -EINVAL;
        const std::uint8_t type = transfer[0], request = transfer[1];
        const std::uint16_t value = static_cast<std::uint16_t>(transfer[2] | transfer[3] << 8);
        const std::uint16_t length = static_cast<std::uint16_t>(transfer[6] | transfer[7] << 8);
        if (type == 0x80 && request == 8) {  // GET_CONFIGURATION
            transfer.resize(9);
            transfer[8] = 1;
            return 1;
        }
        if ((type & 0x7F) != 0x21) return -EPIPE;
        static constexpr std::uint32_t kCodes[] = {0x22200C, 0x222010, 0x222014, 0x222018,
                                                   0x22201C, 0x222020, 0x222024};
        if (request >= std::size(kCodes)) return -EPIPE;
        std::vector<std::uint8_t> input;
        if (request == 0) {  // DETACH: the timeout travels in wValue
            input = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), 0, 0};
        } else if (request == 1 || request == 2) {
            input = {transfer[2], transfer[3], transfer[6], transfer[7]};
            if (request == 1) input.insert(input.end(), transfer.begin() + 8, transfer.end());
        }
        usbRequests_.push_back("dfu " + std::to_string(request));
        std::vector<std::uint8_t> output;
        const std::uint32_t error =
            slot.phone.dfuRequest(kCodes[request], input, output, length, reenumerate);
        if (error != 0) return -EPIPE;
        if (type & 0x80) {
            transfer.resize(8);
            transfer.insert(transfer.end(), output.begin(), output.end());
            return static_cast<int>(output.size());
        }
        return length;
    }

    bool usbfs(Slot& slot, std::uint64_t generation, IoctlCall& call) {
        const unsigned long request = call.request();
        auto note = [&](const char* name) { usbRequests_.push_back(name); };
        switch (request) {
            case USBDEVFS_CONNECTINFO: {
                IoctlBuffer info = call.argument(sizeof(usbdevfs_connectinfo));
                info.put<unsigned>(0, 2);
                call.succeed();
                return true;
            }
            case USBDEVFS_GET_SPEED:
                call.succeed(2);  // full speed
                return true;
            case USBDEVFS_GETDRIVER: {
                IoctlBuffer arg = call.argument(sizeof(usbdevfs_getdriver));
                const unsigned interface = arg.read<unsigned>(0);
                if (slot.detached.count(interface) || slot.claimed.count(interface)) {
                    call.fail(ENODATA);
                    return true;
                }
                const std::string driver = "usbhid";
                arg.write(offsetof(usbdevfs_getdriver, driver),
                          std::span(reinterpret_cast<const std::uint8_t*>(driver.c_str()),
                                    driver.size() + 1));
                call.succeed();
                return true;
            }
            case USBDEVFS_IOCTL: {
                IoctlBuffer arg = call.argument(sizeof(usbdevfs_ioctl));
                const auto command = arg.read<usbdevfs_ioctl>(0);
                const auto interface = static_cast<unsigned>(command.ifno);
                if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
                    note("detach driver");
                    if (!slot.detached.insert(interface).second) {
                        call.fail(ENODATA);
                        return true;
                    }
                } else if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
                    note("attach driver");
                    slot.detached.erase(interface);
                } else {
                    return false;
                }
                call.succeed();
                return true;
            }
            case USBDEVFS_DISCONNECT_CLAIM: {
                IoctlBuffer arg = call.argument(sizeof(usbdevfs_disconnect_claim));
                const unsigned interface = arg.read<unsigned>(0);
                note("detach driver");
                slot.detached.insert(interface);
                slot.claimed.insert(interface);
                call.succeed();
                return true;
            }
            case USBDEVFS_CLAIMINTERFACE: {
                const unsigned interface = call.argument(sizeof(unsigned)).read<unsigned>(0);
                note("claim");
                if (!slot.detached.count(interface)) {
                    call.fail(EBUSY);  // the kernel's driver still has it
                    return true;
                }
                slot.claimed.insert(interface);
                call.succeed();
                return true;
            }
            case USBDEVFS_RELEASEINTERFACE: {
                const unsigned interface = call.argument(sizeof(unsigned)).read<unsigned>(0);
                note("release");
                slot.claimed.erase(interface);
                call.succeed();
                return true;
            }
            case USBDEVFS_SUBMITURB: {
                IoctlBuffer urb = call.argument(sizeof(usbdevfs_urb));
                const auto plain = urb.read<usbdevfs_urb>(0);
                if (plain.type != USBDEVFS_URB_TYPE_CONTROL) {
                    call.fail(EINVAL);
                    return true;
                }
                IoctlBuffer buffer = urb.resolve(offsetof(usbdevfs_urb, buffer),
                                                 static_cast<std::size_t>(plain.buffer_length));
                std::vector<std::uint8_t> transfer(buffer.bytes().begin(), buffer.bytes().end());
                if (onDownload && transfer.size() >= 8 && transfer[0] == 0x21 && transfer[1] == 1 &&
                    onDownload(static_cast<std::uint16_t>(transfer[2] | transfer[3] << 8))) {
                    const std::string place = placeOf(slot);
                    vanish(slot);
                    phones_.erase(place);
                    call.fail(ENODEV);
                    return true;
                }
                bool again = false;
                const int result = control(slot, transfer, again);
                if (result >= 0 && transfer.size() > 8)
                    buffer.write(8,
                                 std::span(transfer).subspan(
                                     8, std::min<std::size_t>(transfer.size(), buffer.size()) - 8));
                urb.put<int>(offsetof(usbdevfs_urb, status), result < 0 ? result : 0);
                urb.put<int>(offsetof(usbdevfs_urb, actual_length), result < 0 ? 0 : result);
                slot.reaped[generation].push_back(urb);
                call.succeed();
                if (again) reenumerate(placeOf(slot), slot);
                return true;
            }
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY: {
                auto& queue = slot.reaped[generation];
                if (queue.empty()) {
                    call.fail(generation == slot.generation ? EAGAIN : ENODEV);
                    return true;
                }
                IoctlBuffer urb = queue.front();
                queue.pop_front();
                call.argument(sizeof(void*)).setPointer(0, urb);
                call.succeed();
                return true;
            }
            case USBDEVFS_DISCARDURB:
                call.fail(EINVAL);  // every URB is finished at once
                return true;
            case USBDEVFS_RESET: {
                note("reset");
                std::vector<std::uint8_t> none;
                bool again = false;
                slot.phone.dfuRequest(0x222004, {}, none, 0, again);
                call.succeed();
                if (again) reenumerate(placeOf(slot), slot);
                return true;
            }
            default:
                return false;
        }
    }

    Testbed& bed_;
    std::mutex mutex_;  // the models, for the test's reads; changes happen on the bed's thread
    std::string controller_;
    std::map<std::string, std::string> hubs_;  // sys paths by place: "usb1", "1-3"
    std::map<std::string, std::unique_ptr<Slot>> phones_;
    std::vector<std::string> lastInterfaces_;
    std::string lastNode_;
    std::vector<std::string> usbRequests_;
    std::map<unsigned, unsigned> nextDevnum_{{1, 1}, {2, 1}};  // by bus
    unsigned nextHid_ = 0, nextCard_ = 0;
    int goneCardCalls_ = 0;
    int refusedCardCalls_ = 0;
};

}  // namespace usblib_test
