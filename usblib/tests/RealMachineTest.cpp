// The library on the real machine (udev, sysfs, hidraw, libusb) under umockdev, with
// the simulated phone models answering for the devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "platform/testing/Eventually.h"
#include "sim/usb/CabinetWriter.h"
#include "sim/usb/SimDevice.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/system/UsbHost.h"
#include "usblib/system/linux/AlsaAudio.h"
#include "usblib/system/linux/LinuxUsbHost.h"
#include "usblib/system/linux/RealMachine.h"
#include "usblib/system/linux/SysfsModel.h"
#include "usblib/tas/GenericImage.h"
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
using usblib_test::kSwitching;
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

// Phones wherever a PC's ports put them, all at once: behind the hub on root port 3,
// behind a second hub on that one, and on root ports 1 and 10 side by side (sysfs
// names them 1-1 and 1-10). The controller's two root hubs are one controller with
// both below it; each phone is found under its port's name and keeps its own
// registers; unplugging the phone on port 1 takes only that one away.
TEST_F(RealMachineTest, PhonesAreFoundOnEveryPortOfAPc) {
    struct Phone {
        const char* place;
        std::string name;
        std::uint8_t dspType;
    };
    const Phone plugged[] = {
        {"1-3.2", kPhone, 0x21},
        {"1-3.4.1", kRoot + ".PORT_#0003.PORT_#0004.Port_#0001", 0x22},
        {"1-1", kRoot + ".Port_#0001", 0x23},
        {"1-10", kRoot + ".Port_#0010", 0x24},
    };
    phones.addHub("1-3.4");
    phones.plug(plugged[0].place, SimSpeakerphone{});
    start();
    // One at a time: a burst of every device's uevents overflows the test bed's sender.
    for (std::size_t i = 1; i < std::size(plugged); ++i) {
        phones.plug(plugged[i].place, SimSpeakerphone{});
        ASSERT_TRUE(heard("arrival", i + 1)) << plugged[i].place;
    }
    std::vector<std::string> names;
    for (const std::string& line : recorder.lines("arrival"))
        names.push_back(line.substr(8, line.find(' ', 8) - 8));
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const Phone& p : plugged) expected.push_back(p.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    std::vector<std::string> top;
    for (const usb::UsbNodeRecord& node : library->Snapshot())
        if (node.locationName.find(".PORT") == std::string::npos &&
            node.locationName.find(".Port") == std::string::npos)
            top.push_back(node.locationName);
    EXPECT_EQ(top, (std::vector<std::string>{"HCD_#0001", kRoot, "HCD_#0001.Root_#0002"}));

    for (const Phone& p : plugged) EXPECT_TRUE(library->SetDspType(p.name, p.dspType)) << p.place;
    for (const Phone& p : plugged)
        phones.withPhone(p.place, [&](sim::usb::SimPhone& phone) {
            EXPECT_EQ(phone.setup.registers[2], p.dspType) << p.place;
        });

    recorder.clear();
    phones.unplug("1-1");
    ASSERT_TRUE(heard("removal"));
    // Events come in order: once a later arrival is in, a removal of the phone on
    // port 10 would have been heard too.
    phones.plug("1-3.3", SimSpeakerphone{});
    ASSERT_TRUE(heard("arrival"));
    ASSERT_EQ(recorder.lines("removal").size(), 1u);
    EXPECT_TRUE(recorder.lines("removal")[0].starts_with("removal " + kRoot + ".Port_#0001 "));
    std::uint8_t value = 0;
    EXPECT_TRUE(library->GetDspType(kRoot + ".Port_#0010", value));
    EXPECT_EQ(value, 0x24);
}

// The path of a phone in download mode on port 2 of hub 3 with one DFU interface: no
// interface number in it.
constexpr const char* kOneDfuInterfaceAt32 =
    ",\\\\?\\USB#VID_7A3C&PID_FFFE#1-3.2#{9711BE20-1EC5-11D4-A9DF-00C0F05B839D},";

// A phone in download mode whose one DFU interface has two alternate settings (one
// for each memory) has one interface: its path carries no interface number.
TEST_F(RealMachineTest, AlternateSettingsOfOneInterfaceMakeNoCompositeDevice) {
    phones.plug(2, SimSpeakerphone{.downloadMode = true, .downloadAlternates = 2});
    start();
    ASSERT_TRUE(heard("arrival"));
    const std::string arrival = recorder.lines("arrival")[0];
    EXPECT_NE(arrival.find(kOneDfuInterfaceAt32), std::string::npos) << arrival;
}

// A device that gave less of its first configuration than the header announced, with
// a second configuration after it (the kernel keeps each as it came): the first ends
// where the second begins, and its one DFU interface is the device's only one.
TEST_F(RealMachineTest, AConfigurationEndsWhereTheNextBegins) {
    phones.onDescriptors = [](std::vector<std::uint8_t>& d) {
        d[17] = 2;  // bNumConfigurations
        const unsigned announced = (d[20] | d[21] << 8) + 27u;
        d[20] = static_cast<std::uint8_t>(announced & 0xFF);
        d[21] = static_cast<std::uint8_t>(announced >> 8);
        d.insert(d.end(), {9, 2, 27, 0, 2, 2,    0, 0x80, 50,   // configuration 2
                           9, 4, 0,  0, 0, 0xFF, 0, 0,    0,    // with interfaces 0
                           9, 4, 1,  0, 0, 0xFF, 0, 0,    0});  // and 1
    };
    phones.plug(2, SimSpeakerphone{.downloadMode = true, .downloadAlternates = 2});
    start();
    ASSERT_TRUE(heard("arrival"));
    const std::string arrival = recorder.lines("arrival")[0];
    EXPECT_NE(arrival.find(kOneDfuInterfaceAt32), std::string::npos) << arrival;
}

// The configurations in a device's descriptors are cut by the shared walker: one
// starts at each configuration descriptor, and a descriptor that cannot be one (a
// length below 2, or past the end) ends them all, as the kernel stops there.
TEST(SysfsDescriptors, ConfigurationsAreCutByTheWalk) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes device = {18, 1, 0, 2, 0, 0, 0, 64, 0x3C, 0x7A, 3, 0, 0, 1, 1, 2, 3, 2};
    const Bytes first = {9, 2, 0xFF, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFE, 1, 2, 0};
    const Bytes second = {9, 2, 18, 0, 1, 2, 0, 0x80, 50, 9, 4, 0, 0, 0, 3, 0, 0, 0};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        Bytes all;
        std::vector<Bytes> configurations;
    } cases[] = {
        {"a total past the next configuration", join({device, first, second}), {first, second}},
        {"a length of 1 ends the walk", join({device, first, {1}, second}), {first}},
        {"a length past the end", join({device, first, {9, 4, 1}}), {first}},
        {"a descriptor before any configuration",
         join({device, {9, 4, 0, 0, 0, 3, 0, 0, 0}, first}),
         {}},
        {"a device descriptor cut short", Bytes(device.begin(), device.begin() + 12), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sys::linux_host::configurationsOf(c.all), c.configurations) << c.name;
}

// The library's own lines of what it wrote to standard error: the device bed may
// write lines of its own there.
std::vector<std::string> libraryLines(const std::string& log) {
    std::vector<std::string> ours;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Pendrel: ", 0) == 0) ours.push_back(line);
    return ours;
}

// A node the library cannot open (no udev rules: the node is root's; or missing, or
// held by another driver) does not fail silently: the status and the log name the
// node and the cause, once, and the phone is still listed.
TEST_F(RealMachineTest, ANodeThatCannotBeOpenedIsNamedWithItsCauseOnce) {
    phones.plug(2, SimSpeakerphone{});
    phones.removeHidrawNode(2);
    ::testing::internal::CaptureStderr();
    start();
    library->Register({}, true);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string cause = "cannot open /dev/hidraw0: No such file or directory";
    EXPECT_EQ(recorder.lines("status FF000000"),
              std::vector<std::string>{"status FF000000 " + cause});
    EXPECT_EQ(libraryLines(log), std::vector<std::string>{"Pendrel: " + cause}) << log;
    EXPECT_EQ(recorder.lines("arrival").size(), 2u);
    std::uint8_t value = 0;
    EXPECT_FALSE(library->GetLEC(kPhone, value));
}

// A sound card whose control node the user may not open (a service, or a remote login,
// not in the group audio) does not fail silently either: the node, the cause and the
// mend are told once, however often the library tries the card, and the phone is still
// reported. Once udev gives the node to the user, the levels come, and an empty text
// says the cause told holds no more.
TEST_F(RealMachineTest, ASoundCardThatCannotBeOpenedIsToldOnce) {
    phones.addOnboardCard();  // the PC's own card is card 0; the phone's is card 1
    phones.plug(2, SimSpeakerphone{}, {.refusal = EACCES});
    ::testing::internal::CaptureStderr();
    start();
    ASSERT_EQ(recorder.lines("arrival").size(), 1u);
    const int oneTry = phones.refusedCardCalls();  // the calls a try makes before it gives up
    ASSERT_GT(oneTry, 0);
    std::uint8_t level = 30;
    EXPECT_FALSE(library->SetVolume(kPhone, kChannelSpeakerLevel, level));
    // The card's change has the library try it again: still refused, the whole try (a
    // try cut short by the next change would tell nothing either way).
    const int refused = phones.refusedCardCalls();
    phones.changeCard(2, EACCES);
    ASSERT_TRUE(eventually([&] { return phones.refusedCardCalls() >= refused + oneTry; }, 10s));
    // Given to the user now; its levels, once read, say the last try is over.
    phones.changeCard(2, 0);
    ASSERT_TRUE(eventually([&] { return !recorder.lines("value 3 ").empty(); }, 10s));
    ASSERT_TRUE(eventually([&] { return recorder.lines("status FF000000").size() >= 2; }, 10s));
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string cause =
        "cannot open /dev/snd/controlC1: Permission denied: add the user to the group audio, "
        "see the README";
    EXPECT_EQ(recorder.lines("status FF000000"),
              (std::vector<std::string>{"status FF000000 " + cause, "status FF000000 "}));
    EXPECT_EQ(libraryLines(log), std::vector<std::string>{"Pendrel: " + cause}) << log;
    EXPECT_EQ(recorder.lines("value 3 "), std::vector<std::string>{"value 3 50"});
    EXPECT_TRUE(
        eventually([&] { return library->SetVolume(kPhone, kChannelSpeakerLevel, level); }, 10s));
}

TEST(ControlOpenFailureTextTest, NamesTheNodeTheCauseAndTheMendForARefusal) {
    struct Case {
        int error;
        const char* text;
    } cases[] = {
        {EACCES,
         "cannot open /dev/snd/controlC1: Permission denied: add the user to the group audio, "
         "see the README"},
        {EPERM,
         "cannot open /dev/snd/controlC1: Operation not permitted: add the user to the group "
         "audio, see the README"},
        {ENOENT, "cannot open /dev/snd/controlC1: No such file or directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            sys::linux_host::ControlOpenFailureText("cannot open /dev/snd/controlC1", c.error),
            c.text);
}

TEST(OpenFailureTextTest, NamesTheNodeTheCauseAndTheMendWhereThereIsOne) {
    struct Case {
        int error;
        const char* text;
    } cases[] = {
        {EACCES,
         "cannot open /dev/hidraw0: Permission denied: install the udev rules, see the README"},
        {EPERM,
         "cannot open /dev/hidraw0: Operation not permitted: install the udev rules, see the "
         "README"},
        {EBUSY,
         "cannot open /dev/hidraw0: Device or resource busy: a driver or another program holds it"},
        {ENOENT, "cannot open /dev/hidraw0: No such file or directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sys::linux_host::OpenFailureText("cannot open /dev/hidraw0", c.error), c.text);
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

    // The refusals touch only the register read here: the library's worker polls the
    // type register meanwhile, and its reports must not use them up.
    struct Case {
        int refused;
        bool succeeds;
    };
    for (const Case c : {Case{4, true}, Case{5, false}}) {
        phones.withPhone(2, [&](sim::usb::SimPhone& p) {
            p.setup.refusedRegister = 2;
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
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kSwitching, kSetting, kProgramming,
                                                 kCompleted, kSucceeded}));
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

// The USB audio driver names a feature unit after its terminal: "Headset" for a
// speakerphone's bidirectional terminal, "Phone" for a telephony one, and "Mic" for
// the microphone fed back to the speaker (sidetone), listed first here. The speaker's
// level is never the sidetone's, and a capture side with a switch and no volume still
// mutes the microphone.
TEST_F(RealMachineTest, MixerControlsAreTakenByTheNamesTheUsbAudioDriverGives) {
    using Control = usblib_test::SoundCardControls::Control;
    struct Case {
        const char* terminal;
        std::vector<Control> controls;
        const char* speakerLevel;  // takes a speaker level of 30
        const char* micMute;       // takes the microphone's mute
    } cases[] = {
        {"bidirectional",
         {{"Mic Playback Volume", false, 0, 31, {10}},
          {"Mic Playback Switch", true, 0, 1, {1}},
          {"Headset Playback Volume", false, 0, 80, {40, 40}},
          {"Headset Playback Switch", true, 0, 1, {1, 1}},
          {"Headset Capture Volume", false, 0, 64, {32}},
          {"Headset Capture Switch", true, 0, 1, {1}}},
         "Headset Playback Volume",
         "Headset Capture Switch"},
        {"telephony",
         {{"Mic Playback Volume", false, 0, 31, {10}},
          {"Phone Playback Volume", false, 0, 80, {40, 40}},
          {"Phone Playback Switch", true, 0, 1, {1, 1}},
          {"Phone Capture Switch", true, 0, 1, {1}}},
         "Phone Playback Volume",
         "Phone Capture Switch"},
    };
    const auto controls = [&](const std::string& name) {
        std::vector<long> values;
        phones.withMixer(2, [&](usblib_test::SoundCardControls& m) { values = m.values(name); });
        return values;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        library.reset();
        machine.reset();
        phones.unplug(2);
        phones.plug(2, SimSpeakerphone{}, {.controls = c.controls});
        start();
        ASSERT_TRUE(heard("arrival"));
        std::uint8_t level = 30, mute = 1;
        EXPECT_TRUE(library->SetVolume(kPhone, kChannelSpeakerLevel, level));
        EXPECT_EQ(controls(c.speakerLevel), (std::vector<long>{24, 24}));
        EXPECT_EQ(controls("Mic Playback Volume"), std::vector<long>{10});
        EXPECT_TRUE(library->SetVolume(kPhone, kChannelMicMute, mute));
        EXPECT_EQ(controls(c.micMute), std::vector<long>{0});
    }
}

// The card may come after the phone's HID interface, or go and come again while the
// phone stays: its coming opens the endpoints on it. The card that went has its
// node left ready with every call failing, as the kernel leaves it: each of the two
// endpoints' watchers reads it once and stops, rather than spinning.
TEST_F(RealMachineTest, ASoundCardThatComesLaterBringsTheLevels) {
    phones.plug(2, SimSpeakerphone{}, {.later = true});
    start();
    ASSERT_TRUE(heard("arrival"));
    const auto reports = [&](std::uint32_t channel, int value) {
        return eventually(
            [&] {
                const auto lines = recorder.lines("value " + std::to_string(channel) + " ");
                return !lines.empty() && lines.back() == "value " + std::to_string(channel) + " " +
                                                             std::to_string(value);
            },
            10s);
    };
    phones.addCard(2);
    ASSERT_TRUE(reports(kChannelSpeakerLevel, 50));
    ASSERT_TRUE(reports(kChannelMicLevel, 50));

    phones.removeCard(2);
    ASSERT_TRUE(eventually([&] { return phones.goneCardCalls() >= 2; }, 10s));
    phones.withMixer(
        2, [](usblib_test::SoundCardControls& m) { m.set("Speaker Playback Volume", 20); });
    phones.addCard(2);
    ASSERT_TRUE(reports(kChannelSpeakerLevel, 25));
    EXPECT_EQ(phones.goneCardCalls(), 2);
}

// Two phones at once: each one's levels and mutes are its own card's, whichever of
// them arrived last.
TEST_F(RealMachineTest, TwoPhonesEachKeepTheirOwnSoundCard) {
    const std::string second = kRoot + ".PORT_#0003.Port_#0004";
    phones.plug(2, SimSpeakerphone{});
    start();
    phones.plug(4, SimSpeakerphone{.productText = u"Talvo 80"});
    ASSERT_TRUE(heard("arrival", 2));
    const auto controls = [&](std::uint32_t port, const std::string& name) {
        std::vector<long> values;
        phones.withMixer(port, [&](usblib_test::SoundCardControls& m) { values = m.values(name); });
        return values;
    };
    // A set that meets the library's own poll of the levels fails at once: asked again.
    std::uint8_t level = 30;
    EXPECT_TRUE(
        eventually([&] { return library->SetVolume(second, kChannelSpeakerLevel, level); }, 10s));
    EXPECT_EQ(controls(4, "Speaker Playback Volume"), (std::vector<long>{24, 24}));
    EXPECT_EQ(controls(2, "Speaker Playback Volume"), (std::vector<long>{40, 40}));
    std::uint8_t mute = 1;
    EXPECT_TRUE(eventually([&] { return library->SetVolume(kPhone, kChannelMicMute, mute); }, 10s));
    EXPECT_EQ(controls(2, "Mic Capture Switch"), std::vector<long>{0});
    EXPECT_EQ(controls(4, "Mic Capture Switch"), std::vector<long>{1});
    // The card's change comes back to the endpoint it was made on.
    std::uint8_t value = 0;
    EXPECT_TRUE(eventually(
        [&] { return library->GetVolume(kPhone, kChannelMicMute, value) && value == 1; }, 10s));
    EXPECT_TRUE(eventually(
        [&] { return library->GetVolume(second, kChannelSpeakerLevel, value) && value == 30; },
        10s));
}

// A phone whose sound card has not come yet has no levels to set: a set for it fails
// and leaves the card of the phone that came last (the one the library follows) as it was.
TEST_F(RealMachineTest, ALevelForAPhoneWithoutItsCardNeverReachesAnotherPhone) {
    phones.plug(2, SimSpeakerphone{}, {.later = true});
    start();
    phones.plug(4, SimSpeakerphone{.productText = u"Talvo 80"});
    ASSERT_TRUE(heard("arrival", 2));
    const auto other = [&] {
        std::vector<long> values;
        phones.withMixer(4, [&](usblib_test::SoundCardControls& m) {
            values = m.values("Speaker Playback Volume");
        });
        return values;
    };
    ASSERT_EQ(other(), (std::vector<long>{40, 40}));
    std::uint8_t level = 30;
    EXPECT_FALSE(library->SetVolume(kPhone, kChannelSpeakerLevel, level));
    EXPECT_EQ(other(), (std::vector<long>{40, 40}));
}

// A package of the generic image, a DSP file and a box file// A package of the generic image, a DSP
// file and a box file, each reset after its download: every re-plug between the modes reaches the
// library as uevents. A phone running its firmware takes all three; one already running the generic
// image skips it.
TEST_F(RealMachineTest, APackageUpdatesThePhoneInNormalAndInGenericMode) {
    const std::span<const std::uint8_t> generic = GenericImage();
    const auto file = [](const SimPersona& persona, std::uint16_t bcd, std::size_t size) {
        return dfu::MakeDfuFile(SimFirmwareImage(persona, size), bcd, 3, dfu::kMakerVendor);
    };
    writeFile(
        folder / "pack.dfp",
        sim::usb::makeCabinet({{"generic.dfu", {generic.begin(), generic.end()}},
                               {"talvo_dsp.dfu", file({.firmwareVersion = 0x0205}, 0x0205, 800)},
                               {"talvo_bob.dfu", file({.bcdDevice = 0x0110}, 0x0110, 900)}},
                              25));
    const std::vector<std::string> step{kSetting, kProgramming, kCompleted, kWaiting};
    // One step per file programmed; a phone found running its firmware is first switched
    // to its update mode, which the update says.
    const auto steps = [&](std::initializer_list<bool> switched) {
        std::vector<std::string> all{kStarted};
        for (const bool switching : switched) {
            if (switching) all.push_back(kSwitching);
            all.insert(all.end(), step.begin(), step.end());
        }
        all.push_back(kSucceeded);
        return all;
    };
    struct Case {
        const char* mode;
        SimSpeakerphone phone;
        std::vector<std::string> texts;
    } cases[] = {
        {"normal", SimSpeakerphone{}, steps({true, false, true})},
        {"generic",
         SimSpeakerphone{.downloadMode = true,
                         .downloadBcd = kGenericImageVersion,
                         .downloadInterfaceText = u"\u0409"},
         steps({false, true})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        library.reset();
        machine.reset();
        phones.unplug(2);
        phones.plug(2, c.phone);
        start();
        ASSERT_TRUE(heard("arrival"));
        ASSERT_EQ(library->ClassifyDevice(kPhone),
                  c.phone.downloadMode ? kModeGeneric : kModeRunTime);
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
            EXPECT_FALSE(entry.path().filename().string().starts_with("pendrel-")) << entry.path();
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
    // Once the phone has come back as the generic firmware (a mode the wait ended
    // without says where the library's view of it stopped).
    ASSERT_TRUE(eventually([&] { return library->ClassifyDevice(kPhone) == kModeGeneric; }, 10s))
        << "mode " << library->ClassifyDevice(kPhone) << ", in download mode "
        << phones.inDownloadMode(2) << ", devices " << phones.devices(2).size();
    phones.withPhone(2, [](sim::usb::SimPhone& p) {
        EXPECT_EQ(p.activity.image.size(), kGenericImageSize - 16);
    });
}

// The kernel tells of a USB device before it has configured it and added its
// interfaces: the texts of interfaces that come later are read when they come (a
// phone back in generic mode is told by its interface's text alone).
TEST_F(RealMachineTest, AnInterfaceThatComesAfterItsDeviceBringsItsText) {
    start();
    phones.plugWithoutInterfaces(
        2, SimSpeakerphone{.downloadMode = true, .downloadInterfaceText = u"\u0409"});
    // The bed writes the device's descriptors after its "add" (the kernel has them
    // before): a further event has the library look at the whole device now.
    phones.uevent(phones.devices(2).front(), "change");
    ASSERT_TRUE(eventually([&] { return library->ClassifyDevice(kPhone) != kModeUnknown; }, 10s));
    phones.addInterfaces(2);
    ASSERT_TRUE(eventually([&] { return library->ClassifyDevice(kPhone) == kModeGeneric; }, 10s))
        << "mode " << library->ClassifyDevice(kPhone);
}

}  // namespace
}  // namespace tas
