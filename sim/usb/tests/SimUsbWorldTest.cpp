/*
 * Checks the simulated USB world from the host's side. A typical test plugs a speakerphone into
 * controller 0, opens its first HID or DFU interface, sends feature reports or control requests
 * through that handle, and compares the replies with what withSpeakerphone, activity and
 * inDownloadMode tell of the device. The fixture supplies a new world with one controller for each
 * test, and its static helpers pack and unpack the bytes. A handle belongs to the interface it was
 * opened on, so after a change of mode a test must open a new one.
 */
#include <gtest/gtest.h>

#include "platform/testing/Eventually.h"
#include "sim/usb/SimUsbWorld.h"
#include "usblib/system/Event.h"
#include "usblib/system/WindowSystem.h"
#include "usblib/tests/JumpClock.h"

namespace sim::usb {
namespace {

// The world's own behaviour, on which the library's tests stand: the controller's
// registers behind the HID feature reports, and the DFU driver's state machine.

sys::Guid guidOf(std::string_view text) {
    sys::Guid id;
    std::size_t digit = 0;
    for (char c : text) {
        // Braces and dashes are skipped, and so would lower-case letters be, so the texts must be
        // written in upper case. The bytes follow the written order, with no swapping of the first
        // fields.
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        // Two digits make a byte, the high half first: '4' stores 0x40, then 'D' makes it 0x4D.
        id.bytes[digit / 2] =
            static_cast<std::uint8_t>(digit % 2 ? id.bytes[digit / 2] | v : v << 4);
        ++digit;
    }
    return id;
}

// A speakerphone in run-time mode has an interface of the first class. One of the second appears
// in download mode, and in run-time mode when runtimeDfu is set.
const sys::Guid kHid = guidOf("{4D1E55B2-F16F-11CF-88CB-001111000030}");
const sys::Guid kDfu = guidOf("{9711BE20-1EC5-11D4-A9DF-00C0F05B839D}");

// Control codes for a DFU handle. Of these, kGetState answers one byte and kGetStatus six, and
// kDownload takes a record made by block().
constexpr std::uint32_t kReset = 0x222004, kDetach = 0x22200C, kDownload = 0x222010,
                        kGetStatus = 0x222018, kClearStatus = 0x22201C, kGetState = 0x222020,
                        kAbort = 0x222024;

class WorldTest : public ::testing::Test {
  protected:
    WorldTest() { world.addHostController(4); }

    // Answers null when no interface of the class is present, so tests assert on the handle before
    // using it.
    std::unique_ptr<sys::IDeviceHandle> openFirst(const sys::Guid& cls) {
        auto paths = world.presentInterfaces(cls);
        return paths.empty() ? nullptr : world.open(paths.front());
    }

    // Sends the report id and then the value, highest byte first: id 4 with 0x01025A00 goes out as
    // 04 01 02 5A 00.
    static bool setReport(sys::IDeviceHandle& hid, std::uint8_t id, std::uint32_t value) {
        std::uint8_t report[5] = {
            id, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        return hid.setFeature(report);
    }
    // The id in byte 0 selects the report. An empty result means the request was refused, which
    // differs from a report that holds 0.
    static std::optional<std::uint32_t> getReport(sys::IDeviceHandle& hid, std::uint8_t id) {
        std::uint8_t report[5] = {id, 0, 0, 0, 0};
        if (!hid.getFeature(report)) return std::nullopt;
        return std::uint32_t(report[1]) << 24 | std::uint32_t(report[2]) << 16 |
               std::uint32_t(report[3]) << 8 | report[4];
    }

    // Reads the state without moving the device on, unlike status(). If no byte came back it
    // answers 0xFF, so a failed request shows as a mismatch and not as a read past the end.
    static std::uint8_t state(sys::IDeviceHandle& dfu) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(dfu.control(kGetState, {}, out, 1), 0u);
        return out.empty() ? 0xFF : out[0];
    }
    // Byte 0 is the status code, bytes 1 to 3 the poll time-out with the low byte first, byte 4
    // the state. Asking can itself advance the device, for example out of MANIFEST-SYNC, so the
    // number of calls matters in the tests below.
    static std::vector<std::uint8_t> status(sys::IDeviceHandle& dfu) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(dfu.control(kGetStatus, {}, out, 6), 0u);
        return out;
    }
    // Returns the system error code, 0 for success, and leaves the judgement to the caller, since
    // many requests here are meant to fail.
    static std::uint32_t request(sys::IDeviceHandle& dfu, std::uint32_t code,
                                 std::vector<std::uint8_t> input = {}) {
        std::vector<std::uint8_t> out;
        return dfu.control(code, input, out, 0);
    }
    // A download record is the block number and the data length, each as two bytes with the low
    // one first, then the data: block(1, {2}) is 1, 0, 1, 0, 2. Empty data gives a record of
    // length 0, which ends a download.
    static std::vector<std::uint8_t> block(std::uint16_t number, std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> record{
            static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8)};
        record.insert(record.end(), data.begin(), data.end());
        return record;
    }

    SimUsbWorld world;
};

TEST_F(WorldTest, RegistersBehindTheFeatureReports) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.firmwareVersion = 0x10203});
    auto hid = openFirst(kHid);
    ASSERT_TRUE(hid);
    // Select register 1 and read it: address in bits 16-23, data in bits 8-15.
    ASSERT_TRUE(setReport(*hid, 4, 0x00010000));
    // Register 1 starts out as 0x77, and the reply repeats the register's address above it.
    EXPECT_EQ(getReport(*hid, 4), 0x00017700u);
    // Write register 2; the read-back holds the new data.
    ASSERT_TRUE(setReport(*hid, 4, 0x01025A00));
    // The top byte 0x01 in the report just sent made it a write, where 0x00 only selected a
    // register; the reply has 0 there.
    EXPECT_EQ(getReport(*hid, 4), 0x00025A00u);
    std::uint8_t registers[3] = {};
    // The copy goes into three bytes, so the speakerphone must not have more registers than that.
    world.withSpeakerphone({0, {1}}, [&](SimSpeakerphone& s) {
        std::copy(s.registers.begin(), s.registers.end(), registers);
    });
    EXPECT_EQ(registers[2], 0x5A);
    // Register 0 was never written, so its starting value shows that the write reached register 2
    // alone.
    EXPECT_EQ(registers[0], 0x12);
    // The version query answers only after its second step.
    ASSERT_TRUE(setReport(*hid, 3, 0x01FFFFFF));
    // The read succeeds and holds 0; it is not refused.
    EXPECT_EQ(getReport(*hid, 3), 0u);
    ASSERT_TRUE(setReport(*hid, 3, 0x02000000));
    EXPECT_EQ(getReport(*hid, 3), 0x10203u);
    // Unknown reports and short buffers are refused.
    EXPECT_FALSE(setReport(*hid, 9, 0));
    // Report 2 can be set, as the next test does, but not read.
    EXPECT_FALSE(getReport(*hid, 2));
    // One byte short of the five that a report takes.
    std::uint8_t shortReport[4] = {4, 0, 0, 0};
    EXPECT_FALSE(hid->getFeature(shortReport));
}

TEST_F(WorldTest, SwitchCommandTakesEffectAtTheNextEnumeration) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{});
    auto hid = openFirst(kHid);
    ASSERT_TRUE(hid);
    // Report 2 with 0xFD in the top byte tells the speakerphone to leave run-time mode. It only
    // remembers this, so the mode is unchanged until the replug.
    ASSERT_TRUE(setReport(*hid, 2, 0xFD000000));
    EXPECT_FALSE(world.inDownloadMode({0, {1}}));
    ASSERT_TRUE(world.replug({0, {1}}));
    EXPECT_TRUE(world.inDownloadMode({0, {1}}));
    EXPECT_FALSE(setReport(*hid, 4, 0));  // the run-time interface went with it
    EXPECT_TRUE(world.presentInterfaces(kHid).empty());
    ASSERT_EQ(world.presentInterfaces(kDfu).size(), 1u);
    // The product id in the path changes with the mode.
    EXPECT_NE(world.presentInterfaces(kDfu)[0].find("PID_FFFE"), std::string::npos);
}

TEST_F(WorldTest, RunTimeDfuDetachesIntoDownloadMode) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.runtimeDfu = true});
    auto dfu = openFirst(kDfu);
    ASSERT_TRUE(dfu);
    EXPECT_EQ(state(*dfu), 0);  // appIDLE
    // The detach alone only moves the state from 0 to 1; it takes the reset after it to bring the
    // device back in download mode.
    EXPECT_EQ(request(*dfu, kDetach, {0, 1, 0, 0}), 0u);
    EXPECT_EQ(state(*dfu), 1);  // appDETACH
    EXPECT_EQ(request(*dfu, kReset), 0u);
    EXPECT_TRUE(world.inDownloadMode({0, {1}}));
    // The first handle belonged to the run-time interface, so the state in download mode has to be
    // read through a new one.
    auto again = openFirst(kDfu);
    ASSERT_TRUE(again);
    EXPECT_EQ(state(*again), 2);  // dfuIDLE
    // The activity record outlives the change of mode.
    EXPECT_EQ(world.activity({0, {1}})->detaches, 1);
}

TEST_F(WorldTest, FeatureReportFaults) {
    // The two failures are used up by one set and one get, as both kinds count. The stuck register
    // then accepts the write of 0x33 without an error, and only the read-back, still 0x77, reveals
    // it.
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.failFeatureReports = 2, .stuckRegister = 1});
    auto hid = openFirst(kHid);
    ASSERT_TRUE(hid);
    EXPECT_FALSE(setReport(*hid, 4, 0x00010000));
    EXPECT_FALSE(getReport(*hid, 4));
    ASSERT_TRUE(setReport(*hid, 4, 0x01013300));  // the third one goes through
    EXPECT_EQ(getReport(*hid, 4), 0x00017700u);   // but register 1 keeps its value
}

TEST_F(WorldTest, DownloadManifestAndBootThePersona) {
    // The attributes differ in bit 2 (0x04), manifestation tolerance. With it the device reports
    // state 7, dfuMANIFEST; without it state 8, where it waits for a reset.
    struct Case {
        std::uint8_t attributes;
        std::uint8_t manifestState;
    } cases[] = {{0x05, 7}, {0x01, 8}};  // manifestation tolerant, then not
    const SimPersona persona{
        .bcdDevice = 0x0107, .firmwareVersion = 0x20304, .productText = u"Talvo 70"};
    // Must come out longer than 256 bytes, since block 0 takes the first 256 and block 1 the rest.
    const std::vector<std::uint8_t> image = SimFirmwareImage(persona, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.attributes));
        // A taken port would refuse the next speakerphone. On the first pass the port is empty and
        // the answer false, which doesn't matter here.
        world.unplug({0, {1}});
        world.plugSpeakerphone(
            {0, {1}}, SimSpeakerphone{.downloadMode = true, .dfuAttributes = c.attributes});
        auto dfu = openFirst(kDfu);
        ASSERT_TRUE(dfu);
        EXPECT_EQ(state(*dfu), 2);
        ASSERT_EQ(request(*dfu, kDownload, block(0, {image.begin(), image.begin() + 256})), 0u);
        // No error, no wait, and state 5, dfuDNLOAD-IDLE: the device is ready for the next block.
        EXPECT_EQ(status(*dfu), (std::vector<std::uint8_t>{0, 0, 0, 0, 5, 0}));
        // No status is asked for between this block and the next; the world accepts them back to
        // back.
        ASSERT_EQ(request(*dfu, kDownload, block(1, {image.begin() + 256, image.end()})), 0u);
        ASSERT_EQ(request(*dfu, kDownload, block(2, {})), 0u);
        EXPECT_EQ(state(*dfu), 6);  // MANIFEST-SYNC until the host asks for the status
        EXPECT_EQ(status(*dfu)[4], c.manifestState);
        auto activity = world.activity({0, {1}});
        EXPECT_EQ(activity->blockNumbers, (std::vector<std::uint16_t>{0, 1, 2}));
        // The blocks are joined in order, and the empty last one adds nothing.
        EXPECT_EQ(activity->image, image);
        // The reset boots the speakerphone into the persona that the image carries, which the
        // checks below compare field by field.
        EXPECT_EQ(request(*dfu, kReset), 0u);
        EXPECT_FALSE(world.inDownloadMode({0, {1}}));
        SimSpeakerphone now;
        world.withSpeakerphone({0, {1}}, [&](SimSpeakerphone& s) { now = s; });
        EXPECT_EQ(now.bcdDevice, 0x0107);
        EXPECT_EQ(now.firmwareVersion, 0x20304u);
        EXPECT_EQ(now.productText, u"Talvo 70");
        EXPECT_EQ(now.product, 3);  // kept: the persona names none
    }
}

TEST_F(WorldTest, APersonaThatStaysInDownloadModeAndOneThatBootsByItself) {
    // The generic firmware: still a DFU device, with its own strings and version.
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.downloadMode = true, .dfuAttributes = 0x0D});
    auto dfu = openFirst(kDfu);
    ASSERT_TRUE(dfu);
    // With runtime = false the persona stays a DFU device, so its version and interface text land
    // in the download fields checked at the end.
    auto generic =
        SimFirmwareImage({.runtime = false, .bcdDevice = 0x0106, .interfaceText = u"\u0409"}, 100);
    // The whole image fits in one block here; the empty block after it starts the manifestation.
    request(*dfu, kDownload, block(0, generic));
    request(*dfu, kDownload, block(1, {}));
    // Will-detach: the device boots as soon as it has reported the manifestation.
    EXPECT_EQ(status(*dfu)[4], 7);
    // The status request above made the device boot, so this handle no longer has a device behind
    // it.
    EXPECT_EQ(request(*dfu, kGetState), sys::kErrorDeviceNotConnected);
    EXPECT_TRUE(world.inDownloadMode({0, {1}}));
    SimSpeakerphone now;
    world.withSpeakerphone({0, {1}}, [&](SimSpeakerphone& s) { now = s; });
    EXPECT_EQ(now.downloadBcd, 0x0106);
    EXPECT_EQ(now.downloadInterfaceText, u"\u0409");
}

TEST_F(WorldTest, AbortAndClearStatusReturnToIdle) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.downloadMode = true});
    auto dfu = openFirst(kDfu);
    ASSERT_TRUE(dfu);
    request(*dfu, kDownload, block(0, {9, 9}));
    EXPECT_EQ(state(*dfu), 5);
    request(*dfu, kAbort);
    EXPECT_EQ(state(*dfu), 2);
    // An empty download in dfuIDLE has nothing to manifest: the device stalls.
    EXPECT_NE(request(*dfu, kDownload, block(0, {})), 0u);
    // The stall leaves status 0x0F and state 10, dfuERROR, which last until they are cleared.
    EXPECT_EQ(status(*dfu), (std::vector<std::uint8_t>{0x0F, 0, 0, 0, 10, 0}));
    EXPECT_EQ(request(*dfu, kClearStatus), 0u);
    EXPECT_EQ(status(*dfu), (std::vector<std::uint8_t>{0, 0, 0, 0, 2, 0}));
    // Out of order: a download during manifestation, a clear outside dfuERROR.
    request(*dfu, kDownload, block(0, {1}));
    request(*dfu, kDownload, block(1, {}));
    // The empty block left the device in MANIFEST-SYNC, as no status was asked for, so one more
    // block is an error and moves it to state 10.
    EXPECT_NE(request(*dfu, kDownload, block(2, {1})), 0u);
    EXPECT_EQ(state(*dfu), 10);
    request(*dfu, kClearStatus);
    // The clear before this one has already returned the device to dfuIDLE, where there is nothing
    // to clear.
    EXPECT_NE(request(*dfu, kClearStatus), 0u);
    // A record whose length runs past its bytes is refused by the driver.
    EXPECT_EQ(request(*dfu, kDownload, {0, 0, 9, 0, 1}), 87u);
}

TEST_F(WorldTest, InjectedDfuFaults) {
    struct Case {
        const char* what;
        // errorAtBlock puts the device into state 10, while badStatusAtBlock changes only the
        // status code and leaves state 5. The time-out 0x012345 is reported as 45 23 01, low byte
        // first.
        SimDfuFaults faults;
        std::vector<std::uint8_t> statusAfterBlock1;
    } cases[] = {
        {"dfuERROR at block 1", {.errorAtBlock = 1}, {0x03, 0, 0, 0, 10, 0}},
        {"bad status at block 1", {.badStatusAtBlock = 1}, {0x0E, 0, 0, 0, 5, 0}},
        {"poll time-out", {.pollTimeout = 0x012345}, {0, 0x45, 0x23, 0x01, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.unplug({0, {1}});
        world.plugSpeakerphone({0, {1}},
                               SimSpeakerphone{.downloadMode = true, .dfuFaults = c.faults});
        auto dfu = openFirst(kDfu);
        ASSERT_TRUE(dfu);
        // Block 0 goes in without its status being read, so the one status compared is that after
        // block 1.
        request(*dfu, kDownload, block(0, {1}));
        request(*dfu, kDownload, block(1, {2}));
        EXPECT_EQ(status(*dfu), c.statusAfterBlock1);
    }
    // Failed requests, then the device answers again.
    world.unplug({0, {1}});
    // The count runs down with each request: the first two fail, and the third finds the device
    // still in dfuIDLE.
    world.plugSpeakerphone({0, {1}},
                           SimSpeakerphone{.downloadMode = true, .dfuFaults = {.failRequests = 2}});
    auto dfu = openFirst(kDfu);
    ASSERT_TRUE(dfu);
    EXPECT_NE(request(*dfu, kGetState), 0u);
    EXPECT_NE(request(*dfu, kGetState), 0u);
    EXPECT_EQ(state(*dfu), 2);
    // MANIFEST-SYNC answered twice before the manifestation; a forced final state.
    world.withSpeakerphone({0, {1}}, [](SimSpeakerphone& s) {
        // Set on the plugged device while the handle stays open; the faults apply from the next
        // requests on. Two polls then answer 6, and the third gives the forced state 8.
        s.dfuFaults.manifestSyncPolls = 2;
        s.dfuFaults.manifestState = 8;
    });
    request(*dfu, kDownload, block(0, {1}));
    request(*dfu, kDownload, block(1, {}));
    EXPECT_EQ(status(*dfu)[4], 6);
    EXPECT_EQ(status(*dfu)[4], 6);
    EXPECT_EQ(status(*dfu)[4], 8);
}

TEST_F(WorldTest, FunctionalDescriptorFormsAndVendor) {
    struct Case {
        std::uint8_t length;
        std::uint16_t vendor;
        // In order: length, type 0x21, attributes, detach time-out, transfer size 0x0100 (256) and
        // DFU version 0x0100, the two-byte fields low byte first. The seven-byte form ends before
        // the version, and length 0 means no descriptor at all.
        std::vector<std::uint8_t> functional;  // as it follows the DFU interface
    } cases[] = {
        {9, 0x7A3C, {9, 0x21, 0x05, 0xFF, 0, 0x00, 0x01, 0x00, 0x01}},
        {7, 0x7A3C, {7, 0x21, 0x05, 0xFF, 0, 0x00, 0x01}},
        {0, 0xFFFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.length));
        world.unplug({0, {1}});
        world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.downloadMode = true,
                                                         .downloadVendor = c.vendor,
                                                         .dfuFunctionalLength = c.length});
        auto paths = world.presentInterfaces(kDfu);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_NE(paths[0].find(c.vendor == 0xFFFF ? "VID_FFFF&PID_FFFE" : "VID_7A3C&PID_FFFE"),
                  std::string::npos);
        // The fixture's one controller has the only hub in this world, so the last hub listed is
        // its root hub.
        std::string root;
        for (const std::string& hub :
             world.presentInterfaces(guidOf("{F18A0E88-C30C-11D0-8815-00A0C906BED8}")))
            root = hub;
        // 0x0200 is descriptor type 2, the configuration, with index 0.
        auto configuration = world.descriptorFromConnection(root, 1, 0x0200, 0, 255);
        ASSERT_TRUE(configuration);
        // Skips the configuration descriptor and the interface descriptor, nine bytes each. What
        // follows must be the functional descriptor and nothing more.
        std::vector<std::uint8_t> after(configuration->begin() + 18, configuration->end());
        EXPECT_EQ(after, c.functional);
    }
}

TEST_F(WorldTest, ProductSixtySevenLeavesRunTimeAtTheBroadcast) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.product = 67});
    world.plugSpeakerphone({0, {2}}, SimSpeakerphone{.product = 3});
    // An unrelated message comes first, to show that product 67 doesn't react to just any
    // broadcast. The checks follow without a wait, so the world has to act on the message before
    // broadcastMessage returns.
    sys::WindowSystem::broadcastMessage(0x1234, 0, 0);
    EXPECT_FALSE(world.inDownloadMode({0, {1}}));
    sys::WindowSystem::broadcastMessage(sys::kLeaveRunTimeMessage, 0, 0);
    EXPECT_TRUE(world.inDownloadMode({0, {1}}));
    EXPECT_FALSE(world.inDownloadMode({0, {2}}));
}

TEST_F(WorldTest, AReplugAskedForHappensOnTheClock) {
    // The clock is installed before the world is built, because the world's threads wait on it,
    // and it outlives the inner block. The fixture's world was built earlier, so this test makes
    // its own.
    usblib_test::JumpClock clock;
    platform::ScopedClock scoped(clock);
    {
        SimUsbWorld own;
        own.addHostController(2);
        own.plugSpeakerphone({0, {1}}, SimSpeakerphone{.replugWhenAsked = true});
        auto paths = own.presentInterfaces(kHid);
        ASSERT_EQ(paths.size(), 1u);
        auto hid = own.open(paths[0]);
        ASSERT_TRUE(setReport(*hid, 2, 0xFD000000));
        // Advancing is useful only once the world's thread is waiting; without this the jump could
        // come before the wait has begun.
        ASSERT_TRUE(clock.awaitWaiters(1));
        EXPECT_FALSE(own.inDownloadMode({0, {1}}));
        clock.advance(SimUsbWorld::kReplugDelay);
        // The replug runs on the world's thread, some time after advance() returns, so the test
        // has to poll for it.
        EXPECT_TRUE(platform::testing::eventually([&] { return own.inDownloadMode({0, {1}}); }));
    }  // the world's own thread is joined here
}

TEST_F(WorldTest, ASpeakerphoneBringsItsEndpointsAndMixer) {
    SimAudio& audio = world.audio();
    // Added before the speakerphone, so it comes first in the capture list and stays the default;
    // the speakerphone's microphone is capture[1].
    std::string machineMic = audio.addEndpoint(
        {.flow = sys::EndpointFlow::Capture, .deviceFriendlyName = u"Internal Microphone"});
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{});
    auto render = audio.activeEndpoints(sys::EndpointFlow::Render);
    auto capture = audio.activeEndpoints(sys::EndpointFlow::Capture);
    ASSERT_EQ(render.size(), 1u);
    ASSERT_EQ(capture.size(), 2u);
    EXPECT_EQ(audio.endpointProperty(render[0], sys::EndpointProperty::DeviceFriendlyName),
              u"Speakers (Talvo 60)");
    EXPECT_EQ(audio.endpointProperty(capture[1], sys::EndpointProperty::DeviceFriendlyName),
              u"Microphone (Talvo 60)");
    EXPECT_EQ(audio.defaultEndpoint(sys::EndpointFlow::Capture), machineMic);

    // A set through one volume object is heard by the callbacks, with its context.
    struct Heard final : sys::IEndpointVolumeCallback {
        // Keeps a copy of the notification, since the checks read it after the call has returned.
        bool OnNotify(const sys::EndpointNotification* data) override {
            if (!data) return false;
            last = *data;
            ++calls;
            return true;
        }
        sys::EndpointNotification last;
        int calls = 0;
    } heard;
    auto volume = audio.activateVolume(render[0]);
    ASSERT_TRUE(volume);
    ASSERT_TRUE(volume->registerNotify(&heard));
    sys::Guid context;
    context.bytes[0] = 7;
    ASSERT_TRUE(volume->setMasterVolumeScalar(0.25f, context));
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.last.masterVolume, 0.25f);
    EXPECT_EQ(heard.last.eventContext, context);
    EXPECT_EQ(heard.last.channelVolumes.size(), 2u);
    // The scale runs from 0 to 1. A refused set must not reach the callback, which the count at
    // the end confirms.
    EXPECT_FALSE(volume->setMasterVolumeScalar(1.5f, context));
    audio.changeEndpoint(render[0], 0.5f, true);
    EXPECT_TRUE(heard.last.muted);
    ASSERT_TRUE(volume->unregisterNotify(&heard));
    audio.changeEndpoint(render[0], 0.75f, false);
    // One call came from the accepted set and one from the first changeEndpoint; the change after
    // unregisterNotify is not heard.
    EXPECT_EQ(heard.calls, 2);

    // The mixer: named after the product, its controls change-notified.
    ASSERT_EQ(audio.deviceCount(), 1u);
    EXPECT_EQ(audio.deviceName(0), u"Talvo 60");
    auto line = audio.destinationLine(0, sys::kMixerLineSpeakers);
    ASSERT_TRUE(line);
    // Handed to open() by address, so it has to live until the mixer is closed.
    sys::Event changed;
    std::uint64_t mixer = audio.open(0, &changed);
    auto control = audio.lineControl(mixer, line->lineId, sys::kMixerControlVolume);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->maximum, 65535u);
    ASSERT_TRUE(audio.setControlValue(mixer, control->controlId, 1000));
    EXPECT_EQ(audio.controlValue(mixer, control->controlId), 1000u);
    // A change made through the mixer handle itself signals its event as well.
    EXPECT_TRUE(changed.IsSet());
    audio.close(mixer);

    // In download mode the speakerphone is no sound card.
    world.unplug({0, {1}});
    // The machine's own microphone is still there, but it is a capture endpoint, so the render
    // list must be empty.
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.downloadMode = true});
    EXPECT_TRUE(audio.activeEndpoints(sys::EndpointFlow::Render).empty());
    EXPECT_EQ(audio.deviceCount(), 0u);
}

}  // namespace
}  // namespace sim::usb
