// The library on the real machine (udev, sysfs, hidraw, libusb) under umockdev, with
// the simulated phone models answering for the devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "platform/testing/Eventually.h"
#include "sim/usb/CabinetWriter.h"
#include "sim/usb/SimDevice.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/tas/GenericImage.h"
#include "usblib/system/UsbHost.h"
#include "usblib/system/linux/RealMachine.h"
#include "usblib/tests/RealPhoneBed.h"
#include "usblib/tests/SpeakerphoneTestSupport.h"
#include "usblib/tests/UpdateTexts.h"

namespace tas {
namespace {

using platform::testing::eventually;
using sim::usb::SimFirmwareImage;
using sim::usb::SimPersona;
using sim::usb::SimSpeakerphone;
using namespace std::chrono_literals;

const std::string kRoot = "HCD_#0001.Root_#0001";
const std::string kPhone = kRoot + ".PORT_#0003.Port_#0002";
using usblib_test::kCompleted;
using usblib_test::kFailed;
using usblib_test::kNotDone;
using usblib_test::kProgramming;
using usblib_test::kSetting;
using usblib_test::kStarted;
using usblib_test::kSucceeded;
using usblib_test::kWaiting;

class RealMachineTest : public ::testing::Test {
  protected:
    ~RealMachineTest() override {
        library.reset();
        machine.reset();
    }
    void start() {
        machine = std::make_unique<sys::linux_host::RealMachine>();
        library = std::make_unique<CTas1020DeviceClass>(sys::UsbHost::current());
        library->Register(recorder.callbacks(), false);
    }
    // Arrivals and removals cross udev's socket and the monitor's thread.
    bool heard(const std::string& prefix, std::size_t count = 1) {
        return eventually([&] { return recorder.lines(prefix).size() >= count; }, 10s);
    }
    std::vector<std::string> texts() { return recorder.updateTexts(); }
    // The user replugs the phone whenever the library asks for it.
    void replugWhenAsked() {
        recorder.onStatus = [&](std::uint32_t code, const std::string&) {
            if (code == 0xFE010000) phones.replug(2);
        };
    }

    usblib_test::Testbed bed;  // first: it sets the environment the rest reads
    usblib_test::RealPhoneBed phones{bed};
    usblib_test::JumpClock clock;
    platform::ScopedClock scopedClock{clock};
    usblib_test::OwnSystemBinding binding;
    TempFolder folder;
    usblib_test::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", folder.path()};
    ScopedTemporaryFolder temporary{folder.path()};
    usblib_test::RecordingWindowSystem windows;
    sys::ScopedWindowSystem scopedWindows{windows};
    std::unique_ptr<sys::linux_host::RealMachine> machine;
    usblib_test::Recorder recorder;
    std::unique_ptr<CTas1020DeviceClass> library;
};

TEST_F(RealMachineTest, APluggedPhoneIsReportedWithTheExactArrivalText) {
    phones.plug(2, SimSpeakerphone{});
    start();
    const std::string hid =
        "\\\\?\\HID#VID_7A3C&PID_0003&MI_03#0003:7A3C:0003.0000#"
        "{4D1E55B2-F16F-11CF-88CB-001111000030}";
    EXPECT_EQ(recorder.lines("arrival"),
              std::vector<std::string>{"arrival " + kPhone + " " + kPhone + "," + hid +
                                       ",0x0409,16,Talvo 60,0x006A;"});
    // The settings the arrival reports come from the registers behind hidraw; the
    // levels, from the sound card's mixer, come from the worker beside them.
    const auto levels = [&] {
        return recorder.lines("value 3 ").size() + recorder.lines("value 4 ").size();
    };
    ASSERT_TRUE(eventually([&] { return levels() == 2; }, 10s));
    std::vector<std::string> registers;
    for (const std::string& line : recorder.lines("value"))
        if (!line.starts_with("value 3 ") && !line.starts_with("value 4 "))
            registers.push_back(line);
    EXPECT_EQ(registers, (std::vector<std::string>{"value 0 2", "value 1 7", "value 2 7",
                                                   "value 7 0", "value 8 0"}));
    EXPECT_EQ(recorder.lines("value 3 "), std::vector<std::string>{"value 3 50"});
    EXPECT_EQ(recorder.lines("value 4 "), std::vector<std::string>{"value 4 50"});

    // A phone plugged later arrives through udev's monitor; its unplugging is heard.
    recorder.clear();
    phones.plug(4, SimSpeakerphone{.productText = u"Talvo 80"});
    ASSERT_TRUE(heard("value 8"));
    EXPECT_TRUE(
        recorder.lines("arrival")[0].starts_with("arrival " + kRoot + ".PORT_#0003.Port_#0004 "));
    EXPECT_TRUE(recorder.lines("arrival")[0].ends_with(",0x0409,16,Talvo 80,0x006A;"));
    EXPECT_EQ(recorder.lines("arrival").size(), 1u);
    EXPECT_TRUE(recorder.lines("removal").empty());
    phones.unplug(4);
    ASSERT_TRUE(heard("removal"));
    EXPECT_EQ(recorder.lines("removal"),
              std::vector<std::string>{"removal " + kRoot + ".PORT_#0003.Port_#0004 " +
                                       "\\\\?\\HID#VID_7A3C&PID_0003&MI_03#0003:7A3C:0003.0001#"
                                       "{4D1E55B2-F16F-11CF-88CB-001111000030}"});

    // A reset re-enumerates the phone faster than the library looks: its uevents say
    // it left and came back while sysfs shows it all along. It is still heard leaving
    // and arriving, or an update waiting for it would wait for good.
    recorder.clear();
    phones.replugUnseen(2);
    ASSERT_TRUE(heard("removal"));
    ASSERT_TRUE(heard("arrival"));
    EXPECT_TRUE(recorder.lines("removal")[0].starts_with("removal " + kPhone + " "));
    EXPECT_TRUE(recorder.lines("arrival")[0].starts_with("arrival " + kPhone + " "));
}

// Register access goes through hidraw's feature ioctls: a refused report is tried
// five times, and a write counts only when the register reads back the value.
TEST_F(RealMachineTest, RegistersAreReadAndWrittenThroughHidraw) {
    phones.plug(2, SimSpeakerphone{});
    start();
    ASSERT_EQ(recorder.lines("arrival").size(), 1u);
    std::uint8_t value = 0;
    EXPECT_TRUE(library->SetLEC(kPhone, 1));
    EXPECT_TRUE(library->GetLEC(kPhone, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(library->SetDspType(kPhone, 0x5A));
    phones.withPhone(2, [](sim::usb::SimPhone& p) {
        EXPECT_EQ(p.setup.registers[0], 0x12 | 0x08);
        EXPECT_EQ(p.setup.registers[2], 0x5A);
    });
    std::uint32_t version = 0;
    EXPECT_TRUE(library->GetFirmwareVersion(kPhone, version));
    EXPECT_EQ(version, 0x106u);

    struct Case {
        int refused;
        bool succeeds;
    };
    for (const Case c : {Case{4, true}, Case{5, false}}) {
        phones.withPhone(2, [&](sim::usb::SimPhone& p) {
            p.setup.failFeatureReports = c.refused;
            p.activity.featureGets = 0;
        });
        value = 0xEE;
        EXPECT_EQ(library->GetDspType(kPhone, value), c.succeeds) << c.refused;
        EXPECT_EQ(value, c.succeeds ? 0x5A : 0xEE) << c.refused;
        phones.withPhone(2, [&](sim::usb::SimPhone& p) { p.setup.failFeatureReports = 0; });
    }

    // A register whose writes do not stick fails the write on its read-back.
    phones.withPhone(2, [](sim::usb::SimPhone& p) { p.setup.stuckRegister = 2; });
    EXPECT_FALSE(library->SetDspType(kPhone, 0x33));
    EXPECT_TRUE(library->GetDspType(kPhone, value));
    EXPECT_EQ(value, 0x5A);
}

// The runtime phone leaves for download mode at the HID command; the user replugs it
// when asked (uevents), libusb downloads the image on the DFU interface with the
// kernel's driver off it, and the phone boots the new firmware.
TEST_F(RealMachineTest, APlainFileUpdatesThePhoneThroughLibusb) {
    phones.plug(2, SimSpeakerphone{.dfuAttributes = 0x0D});
    start();
    ASSERT_EQ(recorder.lines("arrival").size(), 1u);
    writeFile(
        folder / "talvo.dfu",
        dfu::MakeDfuFile(SimFirmwareImage({.bcdDevice = 0x0107, .firmwareVersion = 0x107}, 1500),
                         0x0107, 3, dfu::kMakerVendor));
    recorder.onStatus = [&](std::uint32_t code, const std::string&) {
        if (code == 0xFE010000) phones.replug(2);
    };
    recorder.clear();
    EXPECT_TRUE(library->Update(kPhone, folder / "talvo.dfu", 0));
    recorder.onStatus = nullptr;
    EXPECT_EQ(texts(),
              (std::vector<std::string>{kStarted, kSetting, kProgramming, kCompleted, kSucceeded}));
    EXPECT_EQ(recorder.lines("status FE010000").size(), 1u);
    EXPECT_FALSE(phones.inDownloadMode(2));
    phones.withPhone(2, [](sim::usb::SimPhone& p) {
        EXPECT_EQ(p.setup.bcdDevice, 0x0107);
        EXPECT_EQ(p.activity.image.size(), 1500u);
        // 1500 bytes in blocks of 256, then the empty block.
        EXPECT_EQ(p.activity.blockNumbers, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6}));
    });
    // The DFU interface was taken from the kernel's driver and given back.
    const auto requests = phones.usbRequests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "detach driver"), requests.end());

    // The booted phone's arrival is heard; the client registers again and sees the
    // new version.
    ASSERT_TRUE(eventually(
        [&] {
            for (const std::string& line : recorder.lines("arrival"))
                if (line.ends_with(",0x006B;")) return true;
            return false;
        },
        10s));
    EXPECT_EQ(recorder.registersAgainEndingWith(*library, ",Talvo 60,0x006B;"), "");
}

// A phone that stays in download mode after its image (a tolerant one that does not
// boot by itself) gets its DFU interface back with the kernel's driver on it.
TEST_F(RealMachineTest, TheKernelDriverGetsTheDfuInterfaceBack) {
    phones.plug(2, SimSpeakerphone{.downloadMode = true});
    start();
    ASSERT_TRUE(heard("arrival"));
    EXPECT_TRUE(phones.driverBound(2, 0));
    writeFile(folder / "talvo.dfu", dfu::MakeDfuFile(SimFirmwareImage({.bcdDevice = 0x0107}, 600),
                                                     0x0107, 0xFFFE, dfu::kMakerVendor));
    recorder.clear();
    EXPECT_TRUE(library->Update(kPhone, folder / "talvo.dfu", 0));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{kStarted, kSetting, kProgramming, kCompleted, kSucceeded}));
    const auto requests = phones.usbRequests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "detach driver"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "attach driver"), requests.end());
    EXPECT_FALSE(phones.claimed(2));
    EXPECT_TRUE(phones.driverBound(2, 0));
    phones.withPhone(2, [](sim::usb::SimPhone& p) { EXPECT_EQ(p.activity.image.size(), 600u); });
}

// The phone pulled out while its image goes down: the download fails cleanly, the
// update says so, and nothing is left claimed or behind.
TEST_F(RealMachineTest, AnUnplugInTheMiddleOfADownloadFailsCleanly) {
    phones.plug(2, SimSpeakerphone{.downloadMode = true});
    start();
    ASSERT_TRUE(heard("arrival"));
    writeFile(folder / "talvo.dfu", dfu::MakeDfuFile(SimFirmwareImage({.bcdDevice = 0x0107}, 3000),
                                                     0x0107, 0xFFFE, dfu::kMakerVendor));
    std::atomic<bool> pulled = false;
    phones.onDownload = [&](std::uint16_t block) {
        if (block == 3 && !pulled.exchange(true)) return true;
        return false;
    };
    recorder.clear();
    EXPECT_FALSE(library->Update(kPhone, folder / "talvo.dfu", 0));
    EXPECT_TRUE(pulled);
    EXPECT_EQ(texts(),
              (std::vector<std::string>{kStarted, kSetting, kProgramming, kFailed, kNotDone}));
    EXPECT_TRUE(heard("removal"));
}

// Volume and mute follow the card's mixer both ways, through alsa-lib on the card's
// control node: the library's sets change the card's controls, and a control another
// program changes comes back as the library's change notification and new value.
TEST_F(RealMachineTest, VolumeAndMuteFollowTheMixerBothWays) {
    phones.plug(2, SimSpeakerphone{});
    start();
    // The last value the library reported on a channel.
    const auto reported = [&](std::uint32_t channel) {
        const auto lines = recorder.lines("value " + std::to_string(channel) + " ");
        return lines.empty() ? std::string() : lines.back();
    };
    const auto reports = [&](std::uint32_t channel, int value) {
        return eventually(
            [&] {
                return reported(channel) ==
                       "value " + std::to_string(channel) + " " + std::to_string(value);
            },
            10s);
    };
    // Half way up on both ranges (the mutes, off, are not news).
    ASSERT_TRUE(reports(kChannelSpeakerLevel, 50)) << reported(kChannelSpeakerLevel);
    ASSERT_TRUE(reports(kChannelMicLevel, 50)) << reported(kChannelMicLevel);
    const auto controls = [&](const std::string& name) {
        std::vector<long> values;
        phones.withMixer(2, [&](usblib_test::SoundCardControls& m) { values = m.values(name); });
        return values;
    };

    struct Set {
        std::uint32_t channel;
        std::uint8_t value;
        const char* control;
        std::vector<long> raw;  // every channel of the control
    } sets[] = {
        {kChannelSpeakerLevel, 30, "Speaker Playback Volume", {24, 24}},
        {kChannelMicLevel, 75, "Mic Capture Volume", {48}},
        {kChannelSpeakerMute, 1, "Speaker Playback Switch", {0, 0}},
        {kChannelMicMute, 1, "Mic Capture Switch", {0}},
        {kChannelSpeakerMute, 0, "Speaker Playback Switch", {1, 1}},
        {kChannelSpeakerLevel, 100, "Speaker Playback Volume", {80, 80}},
    };
    for (const Set& c : sets) {
        SCOPED_TRACE(c.control + (" " + std::to_string(c.value)));
        std::uint8_t value = c.value;
        EXPECT_TRUE(library->SetVolume(kPhone, c.channel, value));
        EXPECT_EQ(controls(c.control), c.raw);
        EXPECT_TRUE(reports(c.channel, c.value)) << reported(c.channel);
        value = 0xEE;
        EXPECT_TRUE(library->GetVolume(kPhone, c.channel, value));
        EXPECT_EQ(value, c.value);
    }

    struct Outside {
        const char* control;
        long raw;
        std::uint32_t channel;
        int value;
    } outside[] = {
        {"Speaker Playback Volume", 79, kChannelSpeakerLevel, 98},  // truncated, not rounded
        {"Mic Capture Volume", 16, kChannelMicLevel, 25},
        {"Mic Capture Switch", 1, kChannelMicMute, 0},
        {"Speaker Playback Switch", 0, kChannelSpeakerMute, 1},
        {"Speaker Playback Volume", 0, kChannelSpeakerLevel, 0},
    };
    for (const Outside& c : outside) {
        SCOPED_TRACE(c.control + (" " + std::to_string(c.raw)));
        phones.withMixer(2, [&](usblib_test::SoundCardControls& m) { m.set(c.control, c.raw); });
        EXPECT_TRUE(reports(c.channel, c.value)) << reported(c.channel);
    }

    // Unplugged, the card's node stays ready with every read failing: each of the two
    // mixers' watchers reads it once and stops, rather than spinning until the
    // library lets the endpoints go.
    phones.unplug(2);
    ASSERT_TRUE(heard("removal"));
    EXPECT_LE(phones.goneCardCalls(), 2);
}

// A package of the generic image, a DSP file and a box file, each reset after its
// download: every re-plug between the modes reaches the library as uevents. A phone
// running its firmware takes all three; one already running the generic image skips it.
TEST_F(RealMachineTest, APackageUpdatesThePhoneInNormalAndInGenericMode) {
    const std::span<const std::uint8_t> generic = GenericImage();
    const auto file = [](const SimPersona& persona, std::uint16_t bcd, std::size_t size) {
        return dfu::MakeDfuFile(SimFirmwareImage(persona, size), bcd, 3, dfu::kMakerVendor);
    };
    writeFile(folder / "pack.dfp",
              sim::usb::makeCabinet({{"generic.dfu", {generic.begin(), generic.end()}},
                                     {"talvo_dsp.dfu", file({.firmwareVersion = 0x0205}, 0x0205, 800)},
                                     {"talvo_bob.dfu", file({.bcdDevice = 0x0110}, 0x0110, 900)}},
                                    25));
    const std::vector<std::string> step{kSetting, kProgramming, kCompleted, kWaiting};
    const auto steps = [&](int count) {
        std::vector<std::string> all{kStarted};
        for (int i = 0; i < count; ++i) all.insert(all.end(), step.begin(), step.end());
        all.push_back(kSucceeded);
        return all;
    };
    struct Case {
        const char* mode;
        SimSpeakerphone phone;
        std::vector<std::string> texts;
    } cases[] = {
        {"normal", SimSpeakerphone{}, steps(3)},
        {"generic",
         SimSpeakerphone{.downloadMode = true,
                         .downloadBcd = kGenericImageVersion,
                         .downloadInterfaceText = u"\u0409"},
         steps(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        library.reset();
        machine.reset();
        phones.unplug(2);
        phones.plug(2, c.phone);
        start();
        ASSERT_TRUE(heard("arrival"));
        ASSERT_EQ(library->ClassifyDevice(kPhone), c.phone.downloadMode ? kModeGeneric : kModeRunTime);
        replugWhenAsked();
        recorder.clear();
        EXPECT_TRUE(library->Update(kPhone, folder / "pack.dfp", 0));
        recorder.onStatus = nullptr;
        EXPECT_EQ(texts(), c.texts);
        EXPECT_FALSE(phones.inDownloadMode(2));
        phones.withPhone(2, [](sim::usb::SimPhone& p) {
            EXPECT_EQ(p.setup.bcdDevice, 0x0110);
            EXPECT_EQ(p.setup.firmwareVersion, 0x0205u);
        });
        // The package's members went with the update.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("pendrel-"))
                << entry.path();
    }
}

// A download the phone fails leaves it in download mode; Recover then programs the
// built-in generic image through libusb, and the phone runs the generic firmware.
TEST_F(RealMachineTest, AFailedUpdateIsRecoveredWithTheGenericImage) {
    phones.plug(2, SimSpeakerphone{.downloadMode = true, .dfuFaults = {.errorAtBlock = 2}});
    start();
    ASSERT_TRUE(heard("arrival"));
    writeFile(folder / "talvo.dfu", dfu::MakeDfuFile(SimFirmwareImage({.bcdDevice = 0x0107}, 1500),
                                                     0x0107, 3, dfu::kMakerVendor));
    recorder.clear();
    EXPECT_FALSE(library->Update(kPhone, folder / "talvo.dfu", 0));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{kStarted, kSetting, kProgramming, kFailed, kNotDone}));
    EXPECT_TRUE(phones.inDownloadMode(2));
    EXPECT_FALSE(phones.claimed(2));

    phones.withPhone(2, [](sim::usb::SimPhone& p) { p.setup.dfuFaults = {}; });
    recorder.clear();
    EXPECT_TRUE(library->Recover(kPhone, 0));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{kStarted, kSetting, kProgramming, kCompleted, kSucceeded}));
    ASSERT_TRUE(eventually([&] { return library->ClassifyDevice(kPhone) == kModeGeneric; }, 10s));
    phones.withPhone(2, [](sim::usb::SimPhone& p) {
        EXPECT_EQ(p.activity.image.size(), kGenericImageSize - 16);
    });
}

}  // namespace
}  // namespace tas
