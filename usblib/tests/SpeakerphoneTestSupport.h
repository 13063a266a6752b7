/*
 * Gives the speakerphone tests a simulated machine and turns what the library calls back into text
 * they can compare. SpeakerphoneFixture installs the clock, folders, window system and audio,
 * builds the world, and creates the library in start(). Recorder's callbacks and
 * RecordingWindowSystem add formatted lines under a mutex, since the library may call from its own
 * threads, and hand out copies to the test. The recorder has to outlive the library that holds its
 * callbacks.
 */
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/Eventually.h"
#include "platform/text/Utf.h"
#include "sim/usb/SimUsbWorld.h"
#include "usblib/system/AudioSystem.h"
#include "usblib/system/WindowSystem.h"
#include "usblib/tas/CTas1020DeviceClass.h"
#include "usblib/tests/JumpClock.h"
#include "usblib/tests/TestFiles.h"
#include "usblib/tests/UsbTestSupport.h"

namespace usblib_test {

// What the client hears: one line per callback.
class Recorder {
  public:
    // The returned functions hold a pointer to this Recorder, so it must stay in place for as long
    // as a library may call them.
    tas::Callbacks callbacks() {
        return {[this](std::uint32_t code, const std::u16string& text) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%08X", code);
                    // The status text is narrowed one unit at a time, which keeps ASCII intact;
                    // the arrival description goes through a real UTF-8 conversion instead.
                    add(std::string("status ") + hex + " " + std::string(text.begin(), text.end()));
                    // Runs after add() has released the mutex, so the handler may call lines()
                    // without locking itself out.
                    if (onStatus) onStatus(code, std::string(text.begin(), text.end()));
                },
                [this](const std::string& name, const std::u16string& description) {
                    add("arrival " + name + " " + platform::utf16ToUtf8(description));
                },
                [this](const std::string& name, const std::string& path) {
                    add("removal " + name + " " + path);
                },
                [this](std::uint32_t code, std::uint32_t value) {
                    add("value " + std::to_string(code) + " " + std::to_string(value));
                }};
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    // The lines that begin with `prefix`.
    std::vector<std::string> lines(const std::string& prefix) {
        // Filters a copy: lines() takes and releases the lock, so the callbacks are not held up
        // meanwhile.
        std::vector<std::string> picked;
        for (const std::string& line : lines())
            if (line.rfind(prefix, 0) == 0) picked.push_back(line);
        return picked;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        lines_.clear();
    }
    // The texts and the result an update sends.
    std::vector<std::string> updateTexts() {
        // Picks codes from FF000000 up and code 0. A device status such as FE020000 is left out.
        std::vector<std::string> picked;
        for (const std::string& line : lines())
            if (line.rfind("status FF", 0) == 0 || line.rfind("status 00000000", 0) == 0)
                picked.push_back(line);
        return picked;
    }
    // What a fresh registration with force reports: one arrival, ending as `tail`.
    // Empty when that is what it reports, else what it reported.
    template <class Library>
    std::string registersAgainEndingWith(Library& library, const std::string& tail) {
        // Earlier arrivals must go first, as exactly one is expected. Register gets no callbacks
        // here, so this recorder must already be registered with the library.
        clear();
        library.Register({}, true);
        const std::vector<std::string> arrivals = lines("arrival");
        if (arrivals.size() == 1 && arrivals[0].ends_with(tail)) return {};
        std::string heard = "arrivals:";
        for (const std::string& line : arrivals) heard += "\n  " + line;
        return heard;
    }
    // Called on the library's thread as each status arrives.
    std::function<void(std::uint32_t, const std::string&)> onStatus;

  private:
    void add(std::string line) {
        std::lock_guard guard(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class RecordingWindowSystem final : public sys::IWindowSystem {
  public:
    void sendMessage(std::uint32_t, std::uint32_t message, std::uint64_t wParam,
                     std::int64_t lParam) override {
        std::lock_guard guard(mutex_);
        // Kept as "message wParam lParam" in decimal; the first argument of the call is not
        // recorded.
        messages_.push_back(std::to_string(message) + " " + std::to_string(wParam) + " " +
                            std::to_string(lParam));
    }
    void showMessageBox(const std::u16string& text, const std::u16string& caption,
                        std::uint32_t flags) override {
        std::lock_guard guard(mutex_);
        boxes_.push_back(platform::utf16ToUtf8(caption) + ": " + platform::utf16ToUtf8(text) + " " +
                         std::to_string(flags));
    }
    std::vector<std::string> messages() {
        std::lock_guard guard(mutex_);
        return messages_;
    }
    std::vector<std::string> boxes() {
        std::lock_guard guard(mutex_);
        return boxes_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> boxes_;
};

// A machine with one controller and a hub on its port 3, the library's central
// object on it, and everything the library reaches installed for the test alone.
class SpeakerphoneFixture : public ::testing::Test {
  protected:
    SpeakerphoneFixture() {
        world.addHostController(4);
        world.plugHub({0, {3}}, 4);
    }
    // Ends the library while the world, recorder and clock it works with still exist.
    ~SpeakerphoneFixture() override { library.reset(); }

    void start(bool registered = true) {
        // The new library is built before the assignment destroys an old one, so a test that
        // starts twice resets `library` first if the two must not overlap.
        library = std::make_unique<tas::CTas1020DeviceClass>(world);
        if (registered) library->Register(recorder.callbacks(), false);
    }
    bool idle() { return world.waitIdle(); }
    std::string hidPath() { return interfacePath(world, pnp::kHidClassIdText, "vid_7a3c"); }

    static inline const std::string kRoot = "HCD_#0000.Root_#0001";
    // The same place as kPort: controller 0, root port 3 where the hub sits, then hub port 2. A
    // change to one needs the other changed too.
    static inline const std::string kPhone = kRoot + ".PORT_#0003.Port_#0002";
    static inline const sim::usb::PortAddress kPort{0, {3, 2}};

    // The order of the members matters: they are built downwards and destroyed upwards, and the
    // scoped installers take objects declared above them, such as the clock, the folder and the
    // world's audio.
    JumpClock clock;
    platform::ScopedClock scopedClock{clock};
    OwnSystemBinding binding;
    TempFolder folder;
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", folder.path()};
    ScopedTemporaryFolder temporary{folder.path()};
    RecordingWindowSystem windows;
    sys::ScopedWindowSystem scopedWindows{windows};
    sim::usb::SimUsbWorld world;
    sys::ScopedAudioSystem scopedAudio{world.audio(), world.audio()};
    Recorder recorder;
    std::unique_ptr<tas::CTas1020DeviceClass> library;
};

}  // namespace usblib_test
