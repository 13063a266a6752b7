/*
 * Runs firmware downloads through CDfuDevice and CDfuDeviceClass::Program against a simulated USB
 * world and checks what the simulated phone recorded. A test usually plugs in a phone, builds a
 * job, programs it, and reads the phone's activity. The order matters, because the job takes its
 * device record from the world as it stands at that moment. The fixture puts its own clock and
 * window system in place, so waits and progress messages can be measured as well.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "sim/usb/SimUsbWorld.h"
#include "usblib/dfu/CDfuDevice.h"
#include "usblib/dfu/CDfuDeviceClass.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/system/WindowSystem.h"
#include "usblib/tests/JumpClock.h"
#include "usblib/tests/TestFiles.h"
#include "usblib/tests/UsbTestSupport.h"
#include "usblib/usb/CUsbTree.h"

namespace dfu {
namespace {

using sim::usb::PortAddress;
using sim::usb::SimDfuFaults;
using sim::usb::SimSpeakerphone;
using sim::usb::SimUsbWorld;
using namespace std::chrono_literals;

// Both constants name the same port, one for the simulated world and one for the lookup in the
// device tree, so they must be changed together.
const PortAddress kPort{0, {1}};
const std::string kLocation = "HCD_#0000.Root_#0001.Port_#0001";

// The progress bar messages the library sends.
class RecordingWindows final : public sys::IWindowSystem {
  public:
    // The last message parameter is dropped; tests compare the window, the message and wParam,
    // which carries the position. The lock lets messages arrive on another thread while sent()
    // takes its copy.
    void sendMessage(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                     std::int64_t) override {
        std::lock_guard guard(mutex_);
        sent_.push_back({window, message, wParam});
    }
    void showMessageBox(const std::u16string&, const std::u16string&, std::uint32_t) override {}
    struct Sent {
        std::uint32_t window, message;
        std::uint64_t wParam;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent() {
        std::lock_guard guard(mutex_);
        return sent_;
    }

  private:
    std::mutex mutex_;
    std::vector<Sent> sent_;
};

class DfuDeviceTest : public ::testing::Test {
  protected:
    DfuDeviceTest() { world.addHostController(4); }

    // Unplugging first gives each phone a fresh activity record, so tests can plug repeatedly in a
    // loop and compare absolute counts. The setup is taken by value, and download mode is forced
    // on whatever the caller set.
    void plug(SimSpeakerphone setup) {
        world.unplug(kPort);
        setup.downloadMode = true;
        world.plugSpeakerphone(kPort, setup);
    }
    // The job for a file made of `image` for `product`, on the device as the tree sees it.
    CDfuJob job(const std::vector<std::uint8_t>& image, std::uint16_t product = 3) {
        // Each call overwrites the same image.dfu, and the job carries just its path. A test can
        // therefore change the file after building the job, but an earlier job would then read the
        // newer image.
        writeFile(folder / "image.dfu", MakeDfuFile(image, 0x0107, product, kMakerVendor));
        usb::CUsbTree tree(world);
        tree.Rebuild();
        CDfuJob job;
        EXPECT_TRUE(tree.FindByLocation(kLocation, job.node));
        job.filePath = folder / "image.dfu";
        // The code is written in decimal before the text, so 0xFF000000 appears as 4278190080 in
        // the expected strings.
        job.status = [this](std::uint32_t code, const std::string& text) {
            std::lock_guard guard(mutex);
            texts.push_back(std::to_string(code) + " " + text);
        };
        return job;
    }
    // The order of the two flags differs: force comes first here, while Program takes the reset
    // permission first.
    bool program(const CDfuJob& j, bool force = false, bool resetAllowed = true) {
        return CDfuDeviceClass::Program(world, j, resetAllowed, force);
    }
    sim::usb::PhoneActivity activity() { return *world.activity(kPort); }
    // The interface path is looked up on each call, because a phone that was replugged or changed
    // mode may have a different one.
    std::uint8_t state() {
        CDfuDevice device(world, usblib_test::interfacePath(world, pnp::kDfuClassIdText));
        return device.GetState();
    }

    // The order of these members matters: the clock and the recorder are declared before the
    // scoped objects that install them, so they are destroyed after those have let go of them.
    usblib_test::JumpClock clock;
    platform::ScopedClock scopedClock{clock};
    usblib_test::OwnSystemBinding binding;
    RecordingWindows windows;
    sys::ScopedWindowSystem scopedWindows{windows};
    TempFolder folder;
    SimUsbWorld world;
    std::mutex mutex;
    std::vector<std::string> texts;
};

TEST_F(DfuDeviceTest, BlocksOfTheTransferSizeThenTheEmptyBlock) {
    plug({});
    // With a transfer size of 256, 1000 bytes make three full blocks and one of 232; block 4 is
    // empty and ends the download. A record is 5 bytes longer than its data, hence 261, 237 and 5.
    const auto image = patternBytes(1000, 3);
    ASSERT_TRUE(program(job(image)));
    const auto done = activity();
    EXPECT_EQ(done.blockNumbers, (std::vector<std::uint16_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(done.image, image);  // 256, 256, 256 and 232 bytes
    // Block number, data length (both little-endian), the data, and one byte more.
    std::vector<std::size_t> sizes;
    for (const auto& record : done.downloadRecords) sizes.push_back(record.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{261, 261, 261, 237, 5}));
    EXPECT_EQ(std::vector<std::uint8_t>(done.downloadRecords[3].begin(),
                                        done.downloadRecords[3].begin() + 4),
              (std::vector<std::uint8_t>{3, 0, 232, 0}));
    EXPECT_EQ(done.downloadRecords[4], (std::vector<std::uint8_t>{4, 0, 0, 0, 0}));
    EXPECT_EQ(texts, (std::vector<std::string>{"4278190080 Setting programming mode...",
                                               "4278190080 Programming..."}));
    EXPECT_EQ(done.resets, 0);
}

TEST_F(DfuDeviceTest, EnteringDownloadModeByState) {
    // This phone is plugged directly, not through plug(), since it must start in run-time mode.
    // From appIDLE, EnterDfuMode sends one detach and one reset; the device is then opened anew,
    // because it comes back as a download-mode device.
    world.plugSpeakerphone(kPort, SimSpeakerphone{.runtimeDfu = true});
    {
        CDfuDevice device(world, usblib_test::interfacePath(world, pnp::kDfuClassIdText));
        EXPECT_EQ(device.GetState(), kAppIdle);
        EXPECT_TRUE(device.EnterDfuMode());
    }
    auto done = activity();
    EXPECT_EQ(done.detaches, 1);
    EXPECT_EQ(done.detachTimeout, 256u);
    EXPECT_EQ(done.resets, 1);
    EXPECT_TRUE(world.inDownloadMode(kPort));
    {
        CDfuDevice device(world, usblib_test::interfacePath(world, pnp::kDfuClassIdText));
        EXPECT_TRUE(device.EnterDfuMode());  // dfuIDLE already: nothing to do
    }
    EXPECT_EQ(activity().resets, 1);
    // A device that does not answer is in no state at all.
    world.withSpeakerphone(kPort, [](SimSpeakerphone& s) { s.dfuFaults.failRequests = 1; });
    CDfuDevice device(world, usblib_test::interfacePath(world, pnp::kDfuClassIdText));
    EXPECT_FALSE(device.EnterDfuMode());
    // No device has this path. The status is filled with state 3 beforehand to show that a failed
    // GetStatus overwrites it with the unknown state rather than leaving an old one that looks
    // valid.
    CDfuDevice nowhere(world, "\\\\?\\USB#VID_7A3C&PID_FFFE#NONE");
    EXPECT_EQ(nowhere.GetState(), kUnknownState);
    DfuStatus status;
    status.state = 3;
    nowhere.GetStatus(status);
    EXPECT_EQ(status.state, kUnknownState);
    EXPECT_EQ(status.status, 0);
}

// Attribute bit 0x01 means the device can download and 0x04 that it tolerates manifestation. With
// 0x04 set the download must end in state 7, dfuMANIFEST; without it, in state 8,
// dfuMANIFEST-WAIT-RESET. The other state counts as a failure.
TEST_F(DfuDeviceTest, ManifestationStateAgainstTheTolerantBit) {
    struct Case {
        std::uint8_t attributes, finalState;
        bool success;
    } cases[] = {{0x05, 7, true}, {0x05, 8, false}, {0x01, 8, true}, {0x01, 7, false}};
    for (const Case& c : cases) {
        plug({.dfuAttributes = c.attributes, .dfuFaults = {.manifestState = c.finalState}});
        EXPECT_EQ(program(job(patternBytes(300, 1))), c.success)
            << int(c.attributes) << " " << int(c.finalState);
    }
}

TEST_F(DfuDeviceTest, ProgressMovesThroughTheJobsRange) {
    plug({});
    // 512 bytes are two blocks, so the range from 20 to 60 is covered in halves: 20 + 40 * 256 /
    // 512 = 40, then 60. The empty end block sends no further position.
    CDfuJob j = job(patternBytes(512, 2));
    j.progressWindow = 0x1234;
    j.rangeStart = 20;
    j.rangeEnd = 60;
    ASSERT_TRUE(program(j));
    EXPECT_EQ(windows.sent(),
              (std::vector<RecordingWindows::Sent>{{0x1234, 0x402, 40}, {0x1234, 0x402, 60}}));
    plug({});
    ASSERT_TRUE(program(job(patternBytes(512, 2))));  // no window, no messages
    EXPECT_EQ(windows.sent().size(), 2u);
}

// 700 bytes make data blocks 0 to 2 and the end block 3. A fault at a data block therefore cuts
// the list at that block, while the last case fails after the end block was sent. In each case the
// failed download must return the phone to dfuIDLE, ready for another attempt.
TEST_F(DfuDeviceTest, InjectedFaultsFailAndLeaveTheDeviceIdle) {
    struct Case {
        const char* what;
        SimDfuFaults faults;
        std::vector<std::uint16_t> blocks;  // no end block after a failure
    } cases[] = {
        {"dfuERROR at block 1", {.errorAtBlock = 1}, {0, 1}},
        {"bad status at block 1", {.badStatusAtBlock = 1}, {0, 1}},
        {"failed request at block 2", {.failRequestAtBlock = 2}, {0, 1, 2}},
        {"end block answered in MANIFEST-SYNC", {.manifestSyncPolls = 1}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug({.dfuFaults = c.faults});
        EXPECT_FALSE(program(job(patternBytes(700, 4))));
        EXPECT_EQ(activity().blockNumbers, c.blocks);
        EXPECT_EQ(state(), kDfuIdle);
    }
    plug({.dfuFaults = {.errorAtBlock = 0}});
    EXPECT_FALSE(program(job(patternBytes(700, 4))));
    EXPECT_EQ(activity().clears, 1);
}

// A requested wait of up to 10000 ms is kept in full; a longer one is skipped altogether, not
// shortened. With 256 bytes there is one data block, so a poll time of 100 moves the clock by 200
// ms.
TEST_F(DfuDeviceTest, PollTimeoutsAreWaitedOnTheClockWithinBounds) {
    struct Case {
        std::uint32_t poll;
        platform::Clock::Duration waitedPerStatus;
    } cases[] = {{100, 100ms},
                 {10000, 10000ms},
                 {10001, 0ms},
                 {0x010005, 0ms},  // 24 bits: 65541 ms, not 5
                 {0, 0ms}};
    for (const Case& c : cases) {
        plug({.dfuFaults = {.pollTimeout = c.poll}});
        CDfuJob j = job(patternBytes(256, 5));
        const auto start = clock.now();
        EXPECT_TRUE(program(j)) << c.poll;
        // Statuses: after the return to idle, the one data block and the end block;
        // the first is the idle device's own and waits too.
        EXPECT_EQ(clock.now() - start, 2 * c.waitedPerStatus) << c.poll;
    }
}

// Force does not help where the transfer size, the image or the functional descriptor is missing.
// The check is that the phone received no block at all, not merely that Program returned false.
TEST_F(DfuDeviceTest, NothingIsDownloadedWithoutImageSizeOrLeave) {
    struct Case {
        const char* what;
        SimSpeakerphone setup;
        std::vector<std::uint8_t> image;
        bool corrupt;
        bool force;
    } cases[] = {
        {"transfer size 0, forced", {.dfuTransferSize = 0}, patternBytes(100, 1), false, true},
        {"empty image, forced", {}, {}, false, true},
        {"a file whose CRC fails", {}, patternBytes(100, 1), true, false},
        {"no functional descriptor",
         {.dfuFunctionalLength = 0},
         patternBytes(100, 1),
         false,
         false},
        {"no functional descriptor, forced",
         {.dfuFunctionalLength = 0},
         patternBytes(100, 1),
         false,
         true},
        {"cannot download", {.dfuAttributes = 0x04}, patternBytes(100, 1), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug(c.setup);
        CDfuJob j = job(c.image);
        // Changes an image byte after the suffix was computed, so the stored checksum no longer
        // fits when Program reads the file.
        if (c.corrupt) {
            auto bytes = readFile(j.filePath);
            bytes[10] ^= 0x01;
            writeFile(j.filePath, bytes);
        }
        EXPECT_FALSE(program(j, c.force));
        EXPECT_TRUE(activity().blockNumbers.empty());
    }
    // A device busy with another download is left alone.
    plug({});
    CDfuJob j = job(patternBytes(100, 1));
    // One block sent by hand leaves the phone in dfuDNLOAD-IDLE, in the middle of a download.
    // Program must refuse it, and the single recorded block is the one sent here.
    CDfuDevice device(world, j.node.path);
    DfuStatus status;
    device.Download(status, 0, std::vector<std::uint8_t>{1});
    ASSERT_EQ(status.state, kDnloadIdle);
    EXPECT_FALSE(device.Program(j, true, false));
    EXPECT_EQ(activity().blockNumbers.size(), 1u);
}

TEST_F(DfuDeviceTest, OtherDescriptorFormsAndVendors) {
    // The 7-byte form of the descriptor ends before the version field, so bytes 7 and 8 are filled
    // in as 0x0100, low byte first.
    plug({.dfuFunctionalLength = 7});
    CDfuJob seven = job(patternBytes(600, 6));
    ASSERT_TRUE(seven.node.dfuFunctional);
    EXPECT_EQ((*seven.node.dfuFunctional)[7], 0x00);  // taken as DFU 1.0
    EXPECT_EQ((*seven.node.dfuFunctional)[8], 0x01);
    EXPECT_TRUE(program(seven));
    // The phone now reports vendor 0xFFFF while the file still names kMakerVendor; in download
    // mode that difference must not stop the download.
    plug({.downloadVendor = 0xFFFF});
    EXPECT_TRUE(program(job(patternBytes(600, 6))));
    EXPECT_EQ(activity().image.size(), 600u);
}

TEST_F(DfuDeviceTest, AResetAfterwardsOnlyWhenAskedAndAllowed) {
    // The image carries version 0x0109 while job() writes 0x0107 into the suffix, so the value
    // read at the end shows that the phone booted from the downloaded image.
    const auto image = sim::usb::SimFirmwareImage({.bcdDevice = 0x0109}, 400);
    plug({});
    CDfuJob j = job(image);
    j.resetAfter = true;
    // The job asks for a reset but the caller forbids it: the download succeeds and the phone is
    // not reset.
    ASSERT_TRUE(program(j, false, false));
    EXPECT_EQ(activity().resets, 0);
    plug({});
    j = job(image);
    j.resetAfter = true;
    ASSERT_TRUE(program(j));
    EXPECT_FALSE(world.inDownloadMode(kPort));  // booted the new firmware
    std::uint16_t bcd = 0;
    world.withSpeakerphone(kPort, [&](SimSpeakerphone& s) { bcd = s.bcdDevice; });
    EXPECT_EQ(bcd, 0x0109);
}

TEST(DfuDeviceClass, KeepsNamedPaths) {
    SimUsbWorld world;
    struct Class final : CDfuDeviceClass {
        using CDfuDeviceClass::CDfuDeviceClass;
        // The monitor is stopped in the most derived destructor, while the overrides it might call
        // still exist.
        ~Class() override { StopMonitor(); }
        int EnterProgrammingMode(const std::string&) override { return 0; }
    } dfu(world);
    std::string name = "A.1", empty;
    // The path is kept in upper case under the device's name. A device without a name is not kept,
    // and removal goes by the name even when the path given is empty.
    dfu.OnDeviceAdded(name, "\\\\?\\usb#vid_ffff&pid_fffe#5&1#{9711}");
    dfu.OnDeviceAdded(empty, "\\\\?\\USB#X");
    EXPECT_EQ(dfu.DfuPathOf("A.1"), "\\\\?\\USB#VID_FFFF&PID_FFFE#5&1#{9711}");
    EXPECT_FALSE(dfu.DfuPathOf(""));
    dfu.OnDeviceRemoved("A.1", "");
    EXPECT_FALSE(dfu.DfuPathOf("A.1"));
}

}  // namespace
}  // namespace dfu
