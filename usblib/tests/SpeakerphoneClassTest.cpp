/*
 * Plugs simulated speakerphones into a SimUsbWorld and checks what CTas1020DeviceClass reports to
 * its client and answers when asked. A test typically calls start() to build the library and
 * register the recorder, changes the world, waits with idle(), then compares the recorder's lines.
 * Reports from the library's worker may come after idle(), so those lines are awaited with
 * eventually(), and time is moved through the fixture's clock. World and recorder last for a whole
 * test, so loops over several devices unplug the old one and clear the recorder between cases.
 */
#include "usblib/system/WindowsVersion.h"
#include "usblib/tests/SpeakerphoneTestSupport.h"
#include "usblib/usb/CUsbTreeClass.h"

namespace tas {
namespace {

using sim::usb::SimDevice;
using sim::usb::SimSpeakerphone;

using namespace std::chrono_literals;

// Adds nothing to the fixture; it gives the tests below their suite name.
class SpeakerphoneClassTest : public usblib_test::SpeakerphoneFixture {};

TEST_F(SpeakerphoneClassTest, APlugIsReportedWithItsDescriptionThenItsSettings) {
    start();
    // 0x1E is 0001 1110 in binary: bits 0-1 give 2, and bits 2 and 3 are both set, so codes 7 and
    // 8 report 1. 0x5A splits into its low half, 10 for code 1, and its high half, 5 for code 2.
    world.plugSpeakerphone(kPort, SimSpeakerphone{.registers = {0x1E, 0x5A, 0x01}});
    ASSERT_TRUE(idle());
    const std::string arrival =
        "arrival " + kPhone + " " + kPhone + "," + hidPath() + ",0x0409,16,Talvo 60,0x006A;";
    // The filter drops codes this test does not check, such as 3. The space after a code keeps
    // "value 1 " from matching a two-digit code, and code 0 is matched together with its value, so
    // a wrong value shows up as a missing line.
    std::vector<std::string> heard;
    for (const std::string& line : recorder.lines())
        if (line.rfind("arrival", 0) == 0 || line == "value 0 2" ||
            line.rfind("value 1 ", 0) == 0 || line.rfind("value 2 ", 0) == 0 ||
            line.rfind("value 7 ", 0) == 0 || line.rfind("value 8 ", 0) == 0)
            heard.push_back(line);
    // Volume 0 is bits 0-1 of register 0, MIX bit 2, LEC bit 3; register 1 holds the
    // other two volumes.
    EXPECT_EQ(heard, (std::vector<std::string>{arrival, "value 0 2", "value 1 10", "value 2 5",
                                               "value 7 1", "value 8 1"}));
    EXPECT_EQ(library->CurrentName(), kPhone);
    EXPECT_TRUE(library->Polling());

    // Taken while the phone is still plugged in, because the removal line expected below must name
    // the path of an interface that is gone by then.
    const std::string path = hidPath();
    world.unplug(kPort);
    ASSERT_TRUE(idle());
    EXPECT_EQ(recorder.lines("removal"),
              (std::vector<std::string>{"removal " + kPhone + " " + path}));
    EXPECT_FALSE(library->Polling());
    std::uint8_t value = 0;
    EXPECT_FALSE(library->GetLEC(kPhone, value));  // no controller any more
}

TEST_F(SpeakerphoneClassTest, RegisteringAgainReportsOnlyWhenForced) {
    world.plugSpeakerphone(kPort, SimSpeakerphone{});
    // Builds the library without registering while the phone is already there, so the arrivals
    // counted below come from the Register calls.
    start(false);
    EXPECT_TRUE(recorder.lines().empty());  // nothing before the first registration
    library->Register(recorder.callbacks(), false);
    // No idle() stands between Register and this check: the arrival has to be recorded by the time
    // Register returns.
    EXPECT_EQ(recorder.lines("arrival").size(), 1u);
    EXPECT_TRUE(library->Registered());
    library->Register({}, false);
    EXPECT_EQ(recorder.lines("arrival").size(), 1u);
    // No callbacks given: the stored ones report the rescan.
    library->Register({}, true);
    EXPECT_EQ(recorder.lines("arrival").size(), 2u);
}

TEST_F(SpeakerphoneClassTest, AHidArrivalOfADeviceKnownInDownloadModeIsNotReportedAgain) {
    // Older products: the DFU driver serves them beside their run-time interfaces.
    world.plugSpeakerphone(kPort, SimSpeakerphone{.bcdDevice = 0x0018, .runtimeDfu = true});
    start();
    const auto arrivals = recorder.lines("arrival");
    // One arrival for a phone with two faces. The check after it shows which face was reported:
    // the path names interface 4 of the USB device, not the HID path.
    ASSERT_EQ(arrivals.size(), 1u) << ::testing::PrintToString(recorder.lines());
    EXPECT_NE(arrivals[0].find("USB#VID_7A3C&PID_0003&MI_04"), std::string::npos);
    EXPECT_EQ(library->CurrentName(), kPhone);
    EXPECT_TRUE(library->Polling());
    EXPECT_EQ(recorder.lines("status FE020000").size(), 1u);  // a DFU device arrived
}

TEST_F(SpeakerphoneClassTest, ARunTimeFaceHeardBeforeTheDownloadFaceLeftIsReportedWhenItHasLeft) {
    // The HID, DFU and tree classes hear a device change on different threads: the
    // phone's run-time face may arrive while its download face is still known, and the
    // download face may leave while the tree still holds it at the location.
    // Known in run-time mode first, so its run-time face comes back under a name known.
    world.plugSpeakerphone(kPort, SimSpeakerphone{});
    start();
    ASSERT_TRUE(world.unplug(kPort));
    ASSERT_TRUE(world.plugSpeakerphone(kPort, SimSpeakerphone{.downloadMode = true}));
    ASSERT_TRUE(idle());
    // The first arrival is the phone found at start, the second its download face. Without both,
    // the steps below would begin from the wrong state.
    ASSERT_EQ(recorder.lines("arrival").size(), 2u) << ::testing::PrintToString(recorder.lines());
    const sys::Guid dfuClass = pnp::ClassIdFromText(pnp::kDfuClassIdText);
    const sys::Guid treeClass = pnp::ClassIdFromText(usb::kUsbDeviceClassIdText);
    // With these two classes held, the HID class alone hears the unplug and replug below, which
    // stages the run-time face arriving while the download face is still known.
    world.holdBroadcasts(dfuClass, true);
    world.holdBroadcasts(treeClass, true);
    recorder.clear();
    ASSERT_TRUE(world.unplug(kPort));
    ASSERT_TRUE(world.plugSpeakerphone(kPort, SimSpeakerphone{}));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(recorder.lines("arrival").empty());  // held back: the download face is known
    // The order of release matters: DFU goes first, so the download face leaves while the tree
    // class has not yet heard of any change. Releasing the tree first would test another sequence.
    world.holdBroadcasts(dfuClass, false);
    ASSERT_TRUE(idle());
    world.holdBroadcasts(treeClass, false);
    ASSERT_TRUE(idle());
    const std::vector<std::string> heard = recorder.lines();
    // Reduces a line to its event and name. "arrival " and "removal " both take 8 characters, so
    // the search for the next space starts at the name and cuts off the description or path behind
    // it.
    std::vector<std::string> comings;
    for (const std::string& line : heard)
        if (line.rfind("arrival", 0) == 0 || line.rfind("removal", 0) == 0)
            comings.push_back(line.substr(0, line.find(' ', 8)));
    EXPECT_EQ(comings, (std::vector<std::string>{"removal " + kPhone, "arrival " + kPhone}))
        << ::testing::PrintToString(heard);
    const auto arrivals = recorder.lines("arrival");
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_NE(arrivals[0].find(hidPath()), std::string::npos) << arrivals[0];
    EXPECT_NE(arrivals[0].find(",Talvo 60,0x006A;"), std::string::npos) << arrivals[0];
}

// With downloadMode set, the interface text alone separates the cases: RAM, EEPROM, an empty text
// and an unlisted one such as FLASH each give a different mode. In run-time mode another product
// text changes nothing.
TEST_F(SpeakerphoneClassTest, DevicesClassifiedByTheirStrings) {
    start();
    struct Case {
        const char* what;
        SimSpeakerphone setup;
        int mode;
    } cases[] = {
        {"run-time firmware", {}, kModeRunTime},
        {"Kovari product", {.productText = u"Kovari 2"}, kModeRunTime},
        {"generic firmware",
         {.downloadMode = true, .downloadInterfaceText = u"\u0409"},
         kModeGeneric},
        {"boot loader in RAM", {.downloadMode = true, .downloadInterfaceText = u"RAM"}, kModeRam},
        {"boot loader in EEPROM",
         {.downloadMode = true, .downloadInterfaceText = u"EEPROM"},
         kModeEeprom},
        {"no strings", {.downloadMode = true, .downloadInterfaceText = u""}, kModeNoStrings},
        {"other strings", {.downloadMode = true, .downloadInterfaceText = u"FLASH"}, kModeUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The port is still empty on the first pass, so the result of the unplug is not checked.
        world.unplug(kPort);
        world.plugSpeakerphone(kPort, c.setup);
        ASSERT_TRUE(idle());
        EXPECT_EQ(library->ClassifyDevice(kPhone), c.mode);
    }
    // Neither an empty name nor the name of a root port with nothing plugged into it is an error;
    // both classify as unknown.
    EXPECT_EQ(library->ClassifyDevice(""), kModeUnknown);
    EXPECT_EQ(library->ClassifyDevice(kRoot + ".Port_#0004"), kModeUnknown);
}

// The version limits are tested from both sides: product 3 detaches at 0x0018 and takes the HID
// report at 0x0019, product 4 does so at 0x0013 and 0x0014. A case that leaves out its pause gets
// zero, which stands for no long sleep expected.
TEST_F(SpeakerphoneClassTest, TheModeSwitchByProductVersionAndSystem) {
    struct Case {
        const char* what;
        SimSpeakerphone setup;
        sys::OsProfile os;
        int detaches;       // the DFU switch
        int switchReports;  // the HID switch
        bool replugAsked;
        platform::Clock::Duration pause;  // before waiting for the device
    } cases[] = {
        {"product 3 before 0x0019: DFU",
         {.bcdDevice = 0x0018, .runtimeDfu = true},
         sys::OsProfile::WindowsXP,
         1,
         0,
         false},
        {"product 3 from 0x0019: HID and a port cycle",
         {.bcdDevice = 0x0019},
         sys::OsProfile::WindowsXP,
         0,
         1,
         false},
        {"product 4 before 0x0014: DFU",
         {.product = 4, .bcdDevice = 0x0013, .runtimeDfu = true},
         sys::OsProfile::WindowsXP,
         1,
         0,
         false},
        {"product 4 from 0x0014: HID",
         {.product = 4, .bcdDevice = 0x0014},
         sys::OsProfile::WindowsXP,
         0,
         1,
         false},
        {"product 67 on the newer system: the broadcast",
         {.product = 67},
         sys::OsProfile::Windows6x,
         0,
         1,
         false,
         20000ms},
        {"product 3 on the newer system: the user replugs it",
         {.bcdDevice = 0x0019, .replugWhenAsked = true},
         sys::OsProfile::Windows6x,
         0,
         1,
         true,
         20000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before start() builds the library, so the whole case, construction included, runs
        // under this profile.
        sys::ScopedOsProfile os(c.os);
        // The old library goes before the recorder is cleared, so nothing it still reports can
        // land among this case's lines. The devices are then swapped with no library present, and
        // the new one finds the phone already plugged in.
        library.reset();
        recorder.clear();
        world.unplug(kPort);
        world.plugSpeakerphone(kPort, c.setup);
        start();
        ASSERT_TRUE(idle());
        // A copy of the counters, not a view of them: the checks below compare differences, so
        // whatever start() caused does not count.
        const auto before = *world.activity(kPort);
        // The clock keeps the sleeps of earlier cases, so their number is noted here and skipped
        // below. Asking for this thread's sleeps leaves out the worker's, as PrepareDevice pauses
        // on the thread that calls it.
        const std::size_t pausesBefore = clock.sleepsOf(std::this_thread::get_id(), 1s).size();
        EXPECT_EQ(library->PrepareDevice(kPhone), kModeRam);
        const auto pauses = clock.sleepsOf(std::this_thread::get_id(), 1s);
        EXPECT_EQ(
            std::vector<platform::Clock::Duration>(pauses.begin() + pausesBefore, pauses.end()),
            c.pause == 0ms ? std::vector<platform::Clock::Duration>{}
                           : std::vector<platform::Clock::Duration>{c.pause});
        EXPECT_TRUE(world.inDownloadMode(kPort));
        ASSERT_TRUE(idle());
        const auto after = *world.activity(kPort);
        EXPECT_EQ(after.detaches - before.detaches, c.detaches);
        EXPECT_EQ(after.switchCommands - before.switchCommands, c.switchReports);
        EXPECT_EQ(recorder.lines("status FE010000").size(), c.replugAsked ? 1u : 0u);
        EXPECT_FALSE(recorder.lines("status FE020000").empty());  // back in download mode
    }
}

// A plain TEST, because IsDfuDevicePath is static and needs neither a world nor a library.
TEST(SpeakerphoneClass, DfuDevicePathsByVendorAndProduct) {
    auto path = [](std::uint16_t vendor, std::uint16_t product, const char* kind = "USB") {
        char text[128];
        // Products are written in decimal in the lists below but as four hex digits in the path:
        // 68 becomes PID_0044.
        std::snprintf(text, sizeof text,
                      "\\\\?\\%s#VID_%04X&PID_%04X#5&1&0&2#{9711BE20-1EC5-11D4-A9DF-00C0F05B839D}",
                      kind, vendor, product);
        return std::string(text);
    };
    for (std::uint16_t product : {0xFFFE, 0xFFFD, 0xFFFC, 0xFFFB, 0xFFFA, 0xFFF9, 0xFFF8, 4, 3, 68,
                                  20, 19, 22, 21, 64, 65, 66, 18, 67})
        EXPECT_TRUE(CTas1020DeviceClass::IsDfuDevicePath(path(0x7A3C, product))) << product;
    // These values border the accepted ranges: 0xFFFF and 0xFFF7 enclose 0xFFF8 to 0xFFFE, 2 and 5
    // enclose 3 and 4, 17 and 23 enclose 18 to 22, and 63 and 69 enclose 64 to 68.
    for (std::uint16_t product : {0xFFFF, 0xFFF7, 0, 2, 5, 17, 23, 63, 69})
        EXPECT_FALSE(CTas1020DeviceClass::IsDfuDevicePath(path(0x7A3C, product))) << product;
    EXPECT_TRUE(CTas1020DeviceClass::IsDfuDevicePath(path(0xFFFF, 0xFFFE)));
    // Vendor 0xFFFF is accepted with product 0xFFFE but not with 0xFFFD, which passes under vendor
    // 0x7A3C: the product list depends on the vendor.
    EXPECT_FALSE(CTas1020DeviceClass::IsDfuDevicePath(path(0xFFFF, 0xFFFD)));
    EXPECT_FALSE(CTas1020DeviceClass::IsDfuDevicePath(path(0x7A3D, 3)));
    EXPECT_FALSE(CTas1020DeviceClass::IsDfuDevicePath(path(0x7A3C, 3, "HID")));
}

TEST_F(SpeakerphoneClassTest, OnlyThePolledProductsHaveTheirTypeRead) {
    start();
    struct Case {
        std::uint16_t product;
        const char* type;
    } cases[] = {{3, "0x00000001"},  {19, "0x00000001"}, {21, "0x00000001"},
                 {68, "0x00000001"}, {4, "0x00000000"},  {67, "0x00000000"}};
    // Register 0 is 0x12 for every product, and the type sits above its low four bits, so a type
    // that was read shows as 1. Products 4 and 67 still get one status line, with type 0.
    for (const Case& c : cases) {
        world.plugSpeakerphone(kPort,
                               SimSpeakerphone{.product = c.product, .registers = {0x12, 0, 0}});
        ASSERT_TRUE(idle());
        auto types = [&] { return recorder.lines("status 01000000"); };
        ASSERT_TRUE(platform::testing::eventually([&] { return types().size() == 1; }))
            << c.product;
        EXPECT_EQ(types()[0], std::string("status 01000000 ") + c.type) << c.product;
        world.unplug(kPort);
        ASSERT_TRUE(idle());
        // Cleared after the unplug has settled; otherwise the next pass would count this product's
        // line too and never see exactly one.
        recorder.clear();
    }
}

TEST_F(SpeakerphoneClassTest, ATypeChangeIsReportedOnce) {
    start();
    world.plugSpeakerphone(kPort, SimSpeakerphone{.registers = {0x12, 0, 0}});
    ASSERT_TRUE(idle());
    auto types = [&] { return recorder.lines("status 01000000"); };
    ASSERT_TRUE(platform::testing::eventually([&] { return types().size() == 1; }));
    EXPECT_EQ(types()[0], "status 01000000 0x00000001");
    // The worker looks every second; an unchanged type is not reported again.
    for (int second = 0; second < 3; ++second) {
        // Waits until the worker sleeps on the clock before moving it, so that each advance gives
        // it one more look at the unchanged type.
        ASSERT_TRUE(clock.awaitWaiters(1));
        clock.advance(1000ms);
    }
    // 0x12 to 0x32 changes the type from 1 to 3 and leaves the low four bits, and so volume 0, as
    // they were.
    world.withSpeakerphone(kPort, [](SimSpeakerphone& s) { s.registers[0] = 0x32; });
    ASSERT_TRUE(platform::testing::eventually([&] {
        clock.advance(1000ms);
        return types().size() == 2;
    }));
    // This also proves the three looks above silent: a repeated report would have put type 1 at
    // this index.
    EXPECT_EQ(types()[1], "status 01000000 0x00000003");
    // A removal forgets the type, so the next device's is reported even when equal.
    world.unplug(kPort);
    ASSERT_TRUE(idle());
    recorder.clear();
    world.plugSpeakerphone(kPort, SimSpeakerphone{.registers = {0x32, 0, 0}});
    ASSERT_TRUE(idle());
    ASSERT_TRUE(platform::testing::eventually([&] { return types().size() == 1; }));
    EXPECT_EQ(types()[0], "status 01000000 0x00000003");
}

TEST_F(SpeakerphoneClassTest, EndpointChangesAreReportedAsValues) {
    start();
    world.plugSpeakerphone(kPort, SimSpeakerphone{});
    ASSERT_TRUE(idle());
    auto levels = [&] { return recorder.lines("value 3"); };
    ASSERT_TRUE(platform::testing::eventually([&] { return levels().size() == 1; }));
    EXPECT_EQ(levels()[0], "value 3 50");
    const std::string speaker = world.audio().activeEndpoints(sys::EndpointFlow::Render)[0];
    // 0.999 separates cutting off from rounding: the level must come out as 99, where rounding
    // would give 100.
    world.audio().changeEndpoint(speaker, 0.999f, true);
    ASSERT_TRUE(platform::testing::eventually(
        [&] { return levels().size() == 2 && recorder.lines("value 5").size() == 1; }));
    EXPECT_EQ(levels()[1], "value 3 99");
    EXPECT_EQ(recorder.lines("value 5")[0], "value 5 1");
    std::uint8_t value = 0;
    // The speaker level is read from the audio endpoint, so the device name plays no part.
    EXPECT_TRUE(library->GetVolume("any name", kChannelSpeakerLevel, value));
    EXPECT_EQ(value, 99);
    // Through the export's body: the speaker level goes to the endpoint.
    value = 30;
    EXPECT_TRUE(library->SetVolume(kPhone, kChannelSpeakerLevel, value));
    EXPECT_FLOAT_EQ(world.audio().endpointVolume(speaker)->first, 0.3f);
    // Code 7 appears among the reported values, yet it is no volume channel: both calls refuse it.
    EXPECT_FALSE(library->GetVolume(kPhone, 7, value));
    EXPECT_FALSE(library->SetVolume(kPhone, 7, value));
}

TEST_F(SpeakerphoneClassTest, AnotherDevicePluggedInIsNotTheOneWaitedFor) {
    sys::ScopedOsProfile xp(sys::OsProfile::WindowsXP);
    start();
    world.plugSpeakerphone(kPort, SimSpeakerphone{});
    ASSERT_TRUE(idle());
    // From here on this local hides the fixture's start(), which therefore has to be called above.
    const auto start = clock.now();
    std::atomic<int> mode{-1};
    platform::Clock::TimePoint returned{};
    // WaitForLocation blocks its caller, so it runs on its own thread while this one moves the
    // clock. The plain variable `returned` is read only after join(), which orders the two
    // accesses.
    std::thread waiter([&] {
        mode = library->WaitForLocation(kPhone);
        returned = clock.now();
    });
    ASSERT_TRUE(clock.awaitWaiters(2));  // the worker and the wait
    // A maker's device beside it: the pass that places it passes the phone's port
    // on the way, and its arrival makes it the current device.
    world.plugSpeakerphone({0, {3, 4}}, SimSpeakerphone{.product = 4});
    ASSERT_TRUE(idle());
    EXPECT_EQ(library->CurrentName(), kRoot + ".PORT_#0003.Port_#0004");
    // So the wait ends only at its time-out.
    clock.advance(CTas1020DeviceClass::kDeviceWait);
    waiter.join();
    EXPECT_GE(returned - start, CTas1020DeviceClass::kDeviceWait);
    // After the time-out the call still gives the mode of the phone, which never left its port.
    EXPECT_EQ(mode, kModeRunTime);
    // The phone itself coming back ends the next wait for it.
    std::thread again([&] { mode = library->WaitForLocation(kPhone); });
    // Replugging before the wait has begun could let the phone's return pass unheard, and the
    // clock is not advanced again to end the wait.
    ASSERT_TRUE(clock.awaitWaiters(2));
    world.replug(kPort);
    again.join();
    EXPECT_EQ(mode, kModeRunTime);
}

}  // namespace
}  // namespace tas
