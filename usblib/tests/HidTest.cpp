/*
 * Checks the register, volume and firmware calls of CTas1020Device against a simulated USB world,
 * and below them the list of HID paths and the report transfer. A call on the device turns into
 * HID feature reports; the simulated phone answers these, keeps the registers and records the
 * traffic. A test can thus look at a result from two sides: what the device object returned, and
 * what arrived at the phone. Most tests share a fixture with a single phone on a fixed port, while
 * the last two build their own world.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "sim/usb/SimUsbWorld.h"
#include "usblib/hid/CHidDeviceClass.h"
#include "usblib/tas/CTas1020Device.h"
#include "usblib/tests/JumpClock.h"
#include "usblib/tests/UsbTestSupport.h"

namespace tas {
namespace {

using sim::usb::PortAddress;
using sim::usb::SimSpeakerphone;
using sim::usb::SimUsbWorld;
using namespace std::chrono_literals;

const PortAddress kPort{0, {1}};

class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() { world.addHostController(4); }

    std::unique_ptr<CTas1020Device> plug(const SimSpeakerphone& setup) {
        world.plugSpeakerphone(kPort, setup);
        auto device = std::make_unique<CTas1020Device>(
            world, usblib_test::interfacePath(world, pnp::kHidClassIdText),
            "HCD_#0000.Root_#0001.Port_#0001", 106);
        device->StartNotifications();
        return device;
    }
    std::array<std::uint8_t, 3> registers() {
        std::array<std::uint8_t, 3> r{};
        world.withSpeakerphone(kPort, [&](SimSpeakerphone& s) { r = s.registers; });
        return r;
    }
    sim::usb::PhoneActivity activity() { return *world.activity(kPort); }

    usblib_test::JumpClock clock;
    platform::ScopedClock scopedClock{clock};
    usblib_test::OwnSystemBinding binding;
    SimUsbWorld world;
};

TEST_F(ControllerTest, BitFieldsOfTheControlRegister) {
    auto device = plug(SimSpeakerphone{.registers = {0x12, 0x77, 0x01}});
    // MIX is bit 2: a set of 5 stores 1 (5 << 2 is 20, 20 AND 4 is 4).
    ASSERT_TRUE(device->SetMIX(5));
    EXPECT_EQ(registers()[0], 0x16);
    std::uint8_t value = 9;
    ASSERT_TRUE(device->GetMIX(value));
    EXPECT_EQ(value, 1);
    // LEC is bit 3: 0x16 becomes 0x1E, and the MIX bit set before stays as it was.
    ASSERT_TRUE(device->SetLEC(1));
    EXPECT_EQ(registers()[0], 0x1E);
    ASSERT_TRUE(device->GetType(value));
    EXPECT_EQ(value, 1);  // bits 4-7 shifted down
    ASSERT_TRUE(device->SetDspType(0xA5));
    ASSERT_TRUE(device->GetDspType(value));
    EXPECT_EQ(value, 0xA5);

    struct Case {
        int field;
        std::uint8_t expected;
    } volumes[] = {{0, 0x02}, {1, 0x07}, {2, 0x07}, {3, 0}};  // field 3: an empty mask
    // Field 1 is the low half of register 1 and field 2 the high half, so 0x77 gives 7 for both.
    // Field 0 gives 2, the low two bits of register 0, which is 0x1E by now.
    for (const Case& c : volumes) {
        ASSERT_TRUE(device->GetVolume(c.field, value)) << c.field;
        EXPECT_EQ(value, c.expected) << c.field;
    }
    value = 0x0C;
    ASSERT_TRUE(device->SetVolume(2, value));
    // Only the high half changes: 0x77 with 0xC written to field 2 is 0xC7, so the other field's 7
    // is kept.
    EXPECT_EQ(registers()[1], 0xC7);
}

TEST_F(ControllerTest, AnUnchangedFieldCostsOneReadAndNoWrite) {
    // Bit 2 is already set in 0x04, so the byte computed for SetMIX(1) equals the one read and
    // nothing is written.
    auto device = plug(SimSpeakerphone{.registers = {0x04, 0, 0}});
    const auto before = activity();
    ASSERT_TRUE(device->SetMIX(1));
    const auto after = activity();
    // A read is a select (set) and a get; a write would add a set and a get more.
    EXPECT_EQ(after.featureSets - before.featureSets, 1);
    EXPECT_EQ(after.featureGets - before.featureGets, 1);
}

TEST_F(ControllerTest, AReadBackThatDiffersFailsTheWrite) {
    // The simulated register 1 does not take a new value, so the read after a write finds a
    // difference. Register 2 is not stuck, and its write at the end passes.
    auto device = plug(SimSpeakerphone{.stuckRegister = 1});
    EXPECT_FALSE(device->WriteRegister(1, 0x33));
    std::uint8_t value = 0x05;
    EXPECT_FALSE(device->SetVolume(1, value));
    EXPECT_TRUE(device->WriteRegister(2, 0x33));
}

TEST_F(ControllerTest, TheReportsOnTheWire) {
    auto device = plug(SimSpeakerphone{.registers = {0x12, 0x77, 0x01}});
    using Bytes = std::vector<std::uint8_t>;
    const auto before = activity();
    std::uint8_t value = 0;
    ASSERT_TRUE(device->ReadRegister(1, value));
    // A write needs no select of its own: the report carries the register number, and the get that
    // follows is the read-back.
    ASSERT_TRUE(device->WriteRegister(2, 0xA5));
    std::uint32_t version = 0;
    ASSERT_TRUE(device->ReadFirmwareVersion(version));
    const auto after = activity();
    // Report id, then the value most significant byte first.
    EXPECT_EQ(std::vector<Bytes>(after.reportsSet.begin() + before.reportsSet.size(),
                                 after.reportsSet.end()),
              (std::vector<Bytes>{{4, 0x00, 0x01, 0x00, 0x00},  // select register 1
                                  {4, 0x01, 0x02, 0xA5, 0x00},  // write 0xA5 to register 2
                                  {3, 0x01, 0xFF, 0xFF, 0xFF},  // version query
                                  {3, 0x02, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(Bytes(after.reportsGot.begin() + before.reportsGot.size(), after.reportsGot.end()),
              (Bytes{4, 4, 3, 3}));
}

TEST_F(ControllerTest, FiveAttemptsFiftyMillisecondsApart) {
    struct Case {
        int failures;
        bool passes;
    } cases[] = {{0, true}, {4, true}, {5, false}};
    for (const Case& c : cases) {
        world.unplug(kPort);
        auto device = plug(SimSpeakerphone{.failFeatureReports = c.failures});
        const auto start = clock.now();
        // The value 0x00010000 goes out as 00 01 00 00, a select of register 1. With five failures
        // the elapsed time is 250ms, so a pause follows the last attempt too.
        EXPECT_EQ(device->WriteReport(kReportRegister, 0x00010000), c.passes) << c.failures;
        EXPECT_EQ(clock.now() - start, c.failures * 50ms) << c.failures;
    }
}

// A phone that let a request time out, or is gone, is not asked again (each attempt
// would wait as long again), nor is any phone once the library is ending.
TEST_F(ControllerTest, NoAttemptAfterATimeOutAGoneDeviceOrTheStopRequest) {
    struct Case {
        const char* failure;
        std::uint32_t refusal;
        bool stop;
        std::size_t attempts;
    } cases[] = {{"refused", sys::kErrorGenFailure, false, 5},
                 {"timed out", sys::kErrorSemTimeout, false, 1},
                 {"gone", sys::kErrorDeviceNotConnected, false, 1},
                 {"refused while the library ends", sys::kErrorGenFailure, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        world.unplug(kPort);
        // Five refusals are enough to fail every attempt, so the number of reports set shows when
        // the device gave up. The first and last cases share an error code; the drop from 5
        // attempts to 1 comes from the stop request alone.
        auto device = plug(SimSpeakerphone{.failFeatureReports = 5, .featureRefusal = c.refusal});
        std::atomic<bool> stop{c.stop};
        device->SetStopRequest(&stop);
        const std::size_t before = activity().reportsSet.size();
        EXPECT_FALSE(device->WriteReport(kReportRegister, 0x00010000));
        EXPECT_EQ(activity().reportsSet.size() - before, c.attempts);
    }
}

TEST_F(ControllerTest, FirmwareVersionAndAMissingDevice) {
    auto device = plug(SimSpeakerphone{.firmwareVersion = 0x106});
    std::uint32_t version = 0;
    ASSERT_TRUE(device->ReadFirmwareVersion(version));
    EXPECT_EQ(version, 0x106u);
    world.unplug(kPort);
    std::uint8_t value = 7;
    EXPECT_FALSE(device->GetLEC(value));
    EXPECT_EQ(value, 7);  // a failed read leaves the caller's byte
    // A path that leads to no device still gives an object; it reports that it is not open, and
    // reading the version from it returns false.
    CTas1020Device nowhere(world, "\\\\?\\HID#VID_7A3C&PID_0003#NONE", "x", 0);
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_FALSE(nowhere.ReadFirmwareVersion(version));
}

TEST_F(ControllerTest, VolumesUnderContentionAnswerFromTheCache) {
    auto device = plug(SimSpeakerphone{.registers = {0x03, 0x5A, 0}});
    std::uint8_t value = 0;
    ASSERT_TRUE(device->GetVolume(1, value));  // caches 0x0A
    // Changes the phone behind the device's back, so that the cached 0x0A and the real 0x0B can be
    // told apart.
    world.withSpeakerphone(kPort, [](SimSpeakerphone& s) { s.registers[1] = 0x5B; });
    // Requests that meet one in flight: made from inside the device's answer.
    std::uint8_t seenRead = 0, seenWrite = 0x0F;
    bool readResult = false, writeResult = true;
    world.setFeatureHook([&] {
        // Cleared first, so the hook runs for one report and the requests made inside it do not
        // enter it again.
        world.setFeatureHook({});
        readResult = device->GetVolume(1, seenRead);
        writeResult = device->SetVolume(1, seenWrite);
    });
    ASSERT_TRUE(device->GetVolume(1, value));
    EXPECT_EQ(value, 0x0B);
    EXPECT_TRUE(readResult);
    EXPECT_EQ(seenRead, 0x0A);  // the cache, not the device
    EXPECT_FALSE(writeResult);
    EXPECT_EQ(seenWrite, 0x0A);  // handed the cached value back
    EXPECT_EQ(registers()[1], 0x5B);
}

TEST_F(ControllerTest, RegisterAccessesOfTwoThreadsDoNotInterleave) {
    auto device = plug(SimSpeakerphone{.registers = {0x11, 0x22, 0x33}});
    // Between this thread's select of register 1 and its read, another thread reads
    // register 2. It must wait its turn; had it gone through, our read would see its
    // register. (The bounded wait is for something that must not happen.)
    std::mutex mutex;
    std::condition_variable changed;
    bool otherDone = false;
    std::uint8_t other = 0;
    std::thread reader;
    int reports = 0;
    world.setFeatureHook([&] {
        if (++reports < 2) return;  // the select has gone through; the read is next
        // Removed before the thread starts, since the other thread's own reports would otherwise
        // run the hook as well.
        world.setFeatureHook({});
        reader = std::thread([&] {
            std::uint8_t value = 0;
            device->ReadRegister(2, value);
            std::lock_guard guard(mutex);
            other = value;
            otherDone = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        // The other thread is held up until this one finishes its read, which cannot happen before
        // the hook returns, so a wait without a limit would never end. Waiting gives up the mutex,
        // so the other thread could report in if it did get through.
        changed.wait_for(lock, 50ms, [&] { return otherDone; });
    });
    std::uint8_t mine = 0;
    ASSERT_TRUE(device->ReadRegister(1, mine));
    reader.join();
    EXPECT_EQ(mine, 0x22);
    EXPECT_EQ(other, 0x33);
}

// A path is kept if it comes with a name and carries the maker's vendor id 7A3C, in upper or lower
// case.
TEST(HidDeviceClass, KeepsTheMakersNamedPathsOnly) {
    SimUsbWorld world;
    hid::CHidDeviceClass hid(world);
    struct Case {
        std::string name, path;
        bool kept;
    } cases[] = {
        {"A.1", "\\\\?\\hid#vid_7a3c&pid_0003&mi_03#7&1#{4d1e}", true},
        {"A.2", "\\\\?\\HID#VID_046D&PID_C52B#7&1#{4d1e}", false},
        {"", "\\\\?\\HID#VID_7A3C&PID_0003#7&1#{4d1e}", false},
        {"A.3", "", false},
    };
    for (Case c : cases) {
        hid.OnDeviceAdded(c.name, c.path);
        EXPECT_EQ(hid.HidPathOf(c.name).has_value(), c.kept) << c.name << " " << c.path;
    }
    // The path was added partly in lower case and comes back in upper case throughout.
    EXPECT_EQ(hid.HidPathOf("A.1"), "\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1#{4D1E}");
    // The path is empty here, so the entry is found by its name.
    hid.OnDeviceRemoved("A.1", "");
    EXPECT_FALSE(hid.HidPathOf("A.1"));
    EXPECT_TRUE(hid::CHidDeviceClass::IsHidPath("\\\\?\\hid#x"));
    EXPECT_FALSE(hid::CHidDeviceClass::IsHidPath("\\\\?\\USB#VID_7A3C&PID_FFFE#x"));
}

TEST(HidDevice, WithoutTheHidLibraryNothingIsTransferred) {
    // Refuses HID.DLL and lets the other libraries load in full, so the failure below comes from
    // the missing HID functions.
    struct NoHid final : sys::ILibraryLoader {
        std::optional<std::set<std::string>> load(std::string_view name) override {
            if (name == "HID.DLL") return std::nullopt;
            return sys::CompleteLibraryLoader().load(name);
        }
    } loader;
    sys::SystemBinding binding(loader);
    sys::ScopedSystemBinding scoped(binding);
    SimUsbWorld world;
    world.addHostController(2);
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{});
    hid::CHidDevice device(world, usblib_test::interfacePath(world, pnp::kHidClassIdText));
    // Opening works without the library; it is the transfer that fails, and the count of 0 below
    // shows that no get reached the phone.
    ASSERT_TRUE(device.IsOpen());
    std::uint32_t value = 0;
    EXPECT_FALSE(device.ReadReport(kReportRegister, value));
    EXPECT_EQ(world.activity({0, {1}})->featureGets, 0);
}

}  // namespace
}  // namespace tas
