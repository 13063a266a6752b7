#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "platform/instance/InstanceLock.h"
#include "sim/usb/CabinetWriter.h"
#include "usblib/dfu/CDfuFile.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/pnp/ClassId.h"
#include "usblib/system/WindowsVersion.h"
#include "usblib/tas/GenericImage.h"
#include "usblib/tests/SpeakerphoneTestSupport.h"
#include "usblib/tests/UpdateTexts.h"

namespace tas {
namespace {

using sim::usb::SimFirmwareImage;
using sim::usb::SimPersona;
using sim::usb::SimSpeakerphone;
using namespace std::chrono_literals;

using usblib_test::kCompleted;
using usblib_test::kFailed;
using usblib_test::kNotDone;
using usblib_test::kProgramming;
using usblib_test::kSetting;
using usblib_test::kStarted;
using usblib_test::kSucceeded;
using usblib_test::kSwitching;
using usblib_test::kWaiting;

std::vector<std::uint8_t> firmware(const SimPersona& persona, std::uint16_t bcd,
                                   std::size_t size = 1500, std::uint16_t product = 3) {
    return dfu::MakeDfuFile(SimFirmwareImage(persona, size), bcd, product, dfu::kMakerVendor);
}

class UpdateTest : public usblib_test::SpeakerphoneFixture {
  protected:
    std::vector<std::string> texts() { return recorder.updateTexts(); }
    // Nothing of an update stays behind in the temporary folder.
    bool temporaryFolderClean() {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind("pendrel-", 0) == 0) return false;
        return true;
    }
    // The pauses of a second or more that this thread (the update's) slept so far.
    std::vector<platform::Clock::Duration> longPauses() {
        return clock.sleepsOf(std::this_thread::get_id(), 1s);
    }
    sys::ScopedOsProfile xp{sys::OsProfile::WindowsXP};
};

TEST_F(UpdateTest, APlainFileProgramsTheDeviceWhichBootsTheNewFirmware) {
    // The phone boots by itself once it has manifested the image.
    world.plugSpeakerphone(kPort, SimSpeakerphone{.dfuAttributes = 0x0D});
    start();
    ASSERT_TRUE(idle());
    writeFile(folder / "talvo.dfu", firmware({.bcdDevice = 0x0107}, 0x0107));
    recorder.clear();
    EXPECT_TRUE(library->Update(kPhone, folder / "talvo.dfu", 0x77));
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kSwitching, kSetting, kProgramming,
                                                 kCompleted, kSucceeded}));
    const auto messages = windows.messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), "1025 0 6553600");  // range 0 to 100
    EXPECT_EQ(messages.back(), "1026 100 0");
    ASSERT_TRUE(idle());
    // The client registers again with force and sees the new version.
    EXPECT_EQ(recorder.registersAgainEndingWith(*library, ",Talvo 60,0x006B;"), "");
}

TEST_F(UpdateTest, APackageSkipsTheGenericImageTheDeviceRunsAlready) {
    world.plugSpeakerphone(kPort, SimSpeakerphone{.downloadMode = true,
                                                  .downloadBcd = kGenericImageVersion,
                                                  .downloadInterfaceText = u"\u0409"});
    start();
    ASSERT_TRUE(idle());
    ASSERT_EQ(library->ClassifyDevice(kPhone), kModeGeneric);
    const std::span<const std::uint8_t> generic = GenericImage();
    writeFile(folder / "pack.dfp",
              sim::usb::makeCabinet(
                  {{"generic.dfu", {generic.begin(), generic.end()}},
                   {"talvo_dsp.dfu", firmware({.firmwareVersion = 0x0205}, 0x0205, 800)},
                   {"talvo_bob.dfu", firmware({.bcdDevice = 0x0110}, 0x0110, 900)}},
                  25));
    recorder.clear();
    EXPECT_TRUE(library->Update(kPhone, folder / "pack.dfp", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kSetting, kProgramming, kCompleted,
                                                 kWaiting, kSwitching, kSetting, kProgramming,
                                                 kCompleted, kWaiting, kSucceeded}));
    // Before the second file and after the last (a version check may follow).
    const auto pauses = longPauses();
    ASSERT_GE(pauses.size(), 2u);
    EXPECT_EQ(std::vector<platform::Clock::Duration>(pauses.begin(), pauses.begin() + 2),
              (std::vector<platform::Clock::Duration>{5000ms, 10000ms}));
    SimSpeakerphone now;
    world.withSpeakerphone(kPort, [&](SimSpeakerphone& s) { now = s; });
    EXPECT_EQ(now.bcdDevice, 0x0110);
    EXPECT_EQ(now.firmwareVersion, 0x0205u);
    EXPECT_FALSE(world.inDownloadMode(kPort));
    EXPECT_TRUE(temporaryFolderClean());
    EXPECT_TRUE(windows.messages().empty());  // no progress bar given
}

TEST_F(UpdateTest, TheGenericImageIsSkippedOnlyOnADeviceRunningIt) {
    struct Case {
        const char* what;
        std::u16string interfaceText;
        std::vector<std::string> texts;
    } cases[] = {
        {"the generic firmware, same version", u"\u0409", {kStarted, kSucceeded}},
        {"same version, but the loader",
         u"RAM",
         {kStarted, kSetting, kProgramming, kCompleted, kSucceeded}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library.reset();
        world.unplug(kPort);
        world.plugSpeakerphone(kPort, SimSpeakerphone{.downloadMode = true,
                                                      .downloadBcd = kGenericImageVersion,
                                                      .downloadInterfaceText = c.interfaceText});
        start();
        ASSERT_TRUE(idle());
        recorder.clear();
        EXPECT_TRUE(library->Recover(kPhone, 0));
        EXPECT_EQ(texts(), c.texts);
    }
}

TEST_F(UpdateTest, FileRolesDecideTheWaitAfterTheLastFile) {
    world.plugSpeakerphone(kPort, SimSpeakerphone{});
    start();
    ASSERT_TRUE(idle());
    // A file's role comes from its own name alone: neither the package (whose name
    // the extraction folder takes) nor the folders above a chosen file change it.
    struct Case {
        const char* file;    // in the test's folder: a package, or the file itself
        const char* member;  // the package's one file, or null
        bool waits;
    } cases[] = {{"pack.dfp", "talvo_dsp.dfu", true},
                 {"pack.dfp", "talvo_bob.dfu", true},
                 {"pack.dfp", "nimbra.dfu", true},
                 {"pack.dfp", "talvo.dfu", false},  // last: it leaves the device in download mode
                 {"fw_dsp.dfp", "main.dfu", false},
                 {"Nimbra_BOB.dfp", "main.dfu", false},
                 {"generic.dfu.d/pack.dfp", "main.dfu", false},
                 {"fw_bob/talvo.dfu", nullptr, false},
                 {"nimbra-updates/talvo.dfu", nullptr, false},
                 {"x_dsp/generic.dfu.old/talvo.dfu", nullptr, false},
                 {"fw_dsp/talvo_bob.dfu", nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.member ? c.member : ""));
        const std::string path = folder / c.file;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const auto image = firmware({.bcdDevice = 0x0107, .firmwareVersion = 0x0107}, 0x0107);
        writeFile(path, c.member ? sim::usb::makeCabinet({{c.member, image}}, 25) : image);
        ASSERT_TRUE(idle());
        recorder.clear();
        const std::size_t before = longPauses().size();
        EXPECT_TRUE(library->Update(kPhone, path, 0));
        const auto heard = texts();
        ASSERT_GE(heard.size(), 2u);
        EXPECT_EQ(heard[heard.size() - 2], c.waits ? kWaiting : kCompleted);
        const auto pauses = longPauses();
        const std::vector<platform::Clock::Duration> waited(pauses.begin() + before, pauses.end());
        // The wait after the last file; a version check may then take its seconds.
        if (c.waits) {
            ASSERT_FALSE(waited.empty());
            EXPECT_EQ(waited.front(), 10000ms);
        } else {
            EXPECT_TRUE(waited.empty());
        }
    }
}

TEST_F(UpdateTest, TheDeviceIsProgrammedOnlyOnceTheDfuClassKnowsIt) {
    // The tree's class and the DFU class hear the switch on different threads. A
    // device programmed, and so reset, before the DFU class has heard of it leaves
    // unheard: the wait for its removal after the file then runs its full time.
    world.plugSpeakerphone(kPort, SimSpeakerphone{});
    start();
    ASSERT_TRUE(idle());
    writeFile(folder / "pack.dfp",
              sim::usb::makeCabinet(
                  {{"talvo_dsp.dfu", firmware({.firmwareVersion = 0x0107}, 0x0107)}}, 25));
    const sys::Guid dfuClass = pnp::ClassIdFromText(pnp::kDfuClassIdText);
    std::mutex heldMutex;
    bool held = true;
    auto isHeld = [&] {
        std::lock_guard guard(heldMutex);
        return held;
    };
    auto release = [&] {
        {
            std::lock_guard guard(heldMutex);
            if (!held) return;
            held = false;
        }
        world.holdBroadcasts(dfuClass, false);
    };
    std::atomic<bool> touchedUnheard{false};
    recorder.onStatus = [&](std::uint32_t, const std::string& text) {
        if (text != "Setting programming mode...") return;
        if (isHeld()) touchedUnheard = true;
        release();
    };
    // The threads that sit in clock waits anyway (the library's worker).
    const std::size_t standing = clock.waiterCount();
    // The run-time face's removal waits too, so the update goes on only once the
    // tree has placed the device in download mode.
    const sys::Guid hidClass = pnp::ClassIdFromText(pnp::kHidClassIdText);
    world.holdBroadcasts(hidClass, true);
    world.holdBroadcasts(dfuClass, true);
    recorder.clear();
    auto update = std::async(std::launch::async,
                             [&] { return library->Update(kPhone, folder / "pack.dfp", 0); });
    // Through the switch the update waits for the DFU class, which hears of it only now.
    EXPECT_TRUE(
        platform::testing::eventually([&] { return world.inDownloadMode(kPort) || !isHeld(); }));
    EXPECT_TRUE(idle());
    world.holdBroadcasts(hidClass, false);
    EXPECT_TRUE(idle());
    (void)clock.awaitWaiters(standing + 1);  // the update's wait as well
    release();
    EXPECT_TRUE(update.get());
    recorder.onStatus = nullptr;
    EXPECT_FALSE(touchedUnheard);
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kSwitching, kSetting, kProgramming,
                                                 kCompleted, kWaiting, kSucceeded}));
}

TEST_F(UpdateTest, AVersionThatNeverShowsFailsAfterTenChecksASecondApart) {
    world.plugSpeakerphone(kPort, SimSpeakerphone{});
    start();
    ASSERT_TRUE(idle());
    // The file says 0x0110; the firmware in it boots as 0x0111.
    writeFile(
        folder / "pack.dfp",
        sim::usb::makeCabinet({{"talvo_bob.dfu", firmware({.bcdDevice = 0x0111}, 0x0110)}}, 25));
    recorder.clear();
    EXPECT_FALSE(library->Update(kPhone, folder / "pack.dfp", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kSwitching, kSetting, kProgramming,
                                                 kCompleted, kWaiting, kNotDone}));
    std::vector<platform::Clock::Duration> pauses{10000ms};
    pauses.insert(pauses.end(), 10, 1000ms);
    EXPECT_EQ(longPauses(), pauses);
}

// After the last file's reset the phone must come back to its place. One that stays
// away is not updated, whatever its download said; one that comes back still in
// download mode ends as before, and one that runs firmware has its version checked.
TEST_F(UpdateTest, APhoneNotBackAfterTheFinalWaitFailsTheUpdate) {
    struct Case {
        const char* what;
        SimPersona persona;
        bool unplugged;  // during the final wait, for good
        bool result;
    } cases[] = {
        {"gone for good", {.bcdDevice = 0x0107}, true, false},
        {"back in download mode", {.runtime = false, .bcdDevice = 0x0107}, false, true},
        {"back running the new firmware", {.bcdDevice = 0x0107}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library.reset();
        world.unplug(kPort);
        world.plugSpeakerphone(kPort, SimSpeakerphone{});
        start();
        ASSERT_TRUE(idle());
        writeFile(folder / "pack.dfp",
                  sim::usb::makeCabinet({{"talvo_bob.dfu", firmware(c.persona, 0x0107)}}, 25));
        std::atomic<bool> unplugged{false};
        std::atomic<bool> finalWait{false};
        recorder.onStatus = [&](std::uint32_t, const std::string& text) {
            if (text != "Waiting for device to become ready..." || finalWait) return;
            if (c.unplugged) {
                unplugged = world.unplug(kPort);
                // The library has heard of it before the wait goes on, as it would in
                // the seconds of a real wait.
                EXPECT_TRUE(world.waitIdle());
            }
            finalWait = true;
        };
        const std::size_t standing = clock.waiterCount();
        recorder.clear();
        auto update = std::async(std::launch::async,
                                 [&] { return library->Update(kPhone, folder / "pack.dfp", 0); });
        // In the final wait, waits for what never comes run their full time.
        while (update.wait_for(0s) != std::future_status::ready)
            if (finalWait && clock.awaitWaiters(standing + 1, 50ms))
                clock.advance(CTas1020DeviceClass::kDeviceWait);
        EXPECT_EQ(update.get(), c.result);
        recorder.onStatus = nullptr;
        EXPECT_EQ(unplugged, c.unplugged);
        EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kSwitching, kSetting, kProgramming,
                                                     kCompleted, kWaiting,
                                                     c.result ? kSucceeded : kNotDone}));
        EXPECT_TRUE(temporaryFolderClean());
    }
}

TEST_F(UpdateTest, AnUpdateLockHeldByAnotherProcessRefusesUntilThatProcessIsKilled) {
    world.plugSpeakerphone(kPort, SimSpeakerphone{.downloadMode = true});
    start();
    ASSERT_TRUE(idle());
    writeFile(folder / "talvo.dfu", firmware({}, 0x0107));
    // Another process takes the lock by its name, says so and is stopped: it holds the
    // lock and never lets go by itself.
    std::string lockFile;
    {
        platform::InstanceLock probe("{72DF4E6B-DC1B-4B4C-856D-8B6E3BB7E6C7}");
        ASSERT_EQ(probe.tryAcquire(), platform::InstanceLock::Result::kAcquired);
        lockFile = probe.path().string();
    }
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::setpgid(0, 0);
        ::dup2(said[1], 1);
        // -o: only flock itself holds the lock, so it is free once flock is reaped.
        ::execl("/usr/bin/flock", "flock", "-o", lockFile.c_str(), "sh", "-c",
                "echo held; exec sleep 600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(holder, holder);
    ::close(said[1]);
    char word[5] = {};
    ASSERT_EQ(::read(said[0], word, 4), 4) << "the other process never held the lock";
    ::close(said[0]);
    ::kill(-holder, SIGSTOP);

    recorder.clear();
    EXPECT_FALSE(library->Update(kPhone, folder / "talvo.dfu", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{kNotDone}));
    EXPECT_EQ(windows.boxes().size(), 1u);

    // Killed, it lets go however it ended: the next update runs.
    ::kill(-holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    recorder.clear();
    EXPECT_TRUE(library->Update(kPhone, folder / "talvo.dfu", 0));
    EXPECT_EQ(texts().back(), kSucceeded);
}

TEST_F(UpdateTest, ASecondUpdateMeanwhileIsRefused) {
    world.plugSpeakerphone(kPort, SimSpeakerphone{.downloadMode = true});
    start();
    ASSERT_TRUE(idle());
    writeFile(folder / "talvo.dfu", firmware({}, 0x0107));
    std::promise<void> started, release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    recorder.onStatus = [&](std::uint32_t, const std::string& text) {
        if (text == "Firmware upgrade started..." && first.exchange(false)) {
            started.set_value();
            released.wait_for(10s);
        }
    };
    std::thread running([&] { library->Update(kPhone, folder / "talvo.dfu", 0); });
    started.get_future().wait();
    recorder.clear();
    EXPECT_FALSE(library->Update(kPhone, folder / "talvo.dfu", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{kNotDone}));
    EXPECT_EQ(
        windows.boxes(),
        (std::vector<std::string>{"Warning: Another instance of the application is running 48"}));
    release.set_value();
    running.join();
}

TEST_F(UpdateTest, ARecoveryRefusedMeanwhileLeavesTheRunningOneInRecovery) {
    world.plugSpeakerphone(kPort, SimSpeakerphone{.downloadMode = true});
    start();
    ASSERT_TRUE(idle());
    std::promise<void> started, release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    recorder.onStatus = [&](std::uint32_t, const std::string& text) {
        if (text == "Firmware upgrade started..." && first.exchange(false)) {
            started.set_value();
            released.wait_for(10s);
        }
    };
    std::thread running([&] { EXPECT_TRUE(library->Recover(kPhone, 0)); });
    started.get_future().wait();
    EXPECT_FALSE(library->Recover(kPhone, 0));
    recorder.clear();
    release.set_value();
    running.join();
    // A recovery does not wait for the device after its generic image.
    EXPECT_EQ(texts(), (std::vector<std::string>{kSetting, kProgramming, kCompleted, kSucceeded}));
}

TEST_F(UpdateTest, AnUnknownDeviceEndsWithTheResultAlone) {
    world.plugSpeakerphone(kPort, SimSpeakerphone{});
    start();
    ASSERT_TRUE(idle());
    writeFile(folder / "talvo.dfu", firmware({}, 0x0107));
    recorder.clear();
    EXPECT_FALSE(library->Update(kRoot + ".Port_#0004", folder / "talvo.dfu", 0));
    EXPECT_FALSE(library->Update("", folder / "talvo.dfu", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{kNotDone, kNotDone}));
}

TEST_F(UpdateTest, AFailedDownloadIsReportedAndRecoveryBringsTheGenericFirmware) {
    world.plugSpeakerphone(kPort,
                           SimSpeakerphone{.downloadMode = true, .dfuFaults = {.errorAtBlock = 2}});
    start();
    ASSERT_TRUE(idle());
    writeFile(folder / "talvo.dfu", firmware({.bcdDevice = 0x0107}, 0x0107));
    recorder.clear();
    EXPECT_FALSE(library->Update(kPhone, folder / "talvo.dfu", 0));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{kStarted, kSetting, kProgramming, kFailed, kNotDone}));
    EXPECT_TRUE(world.inDownloadMode(kPort));

    world.withSpeakerphone(kPort, [](SimSpeakerphone& s) { s.dfuFaults = {}; });
    recorder.clear();
    EXPECT_TRUE(library->Recover(kPhone, 0));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{kStarted, kSetting, kProgramming, kCompleted, kSucceeded}));
    ASSERT_TRUE(idle());
    EXPECT_EQ(library->ClassifyDevice(kPhone), kModeGeneric);
    EXPECT_EQ(world.activity(kPort)->image.size(), kGenericImageSize - 16);
    EXPECT_TRUE(temporaryFolderClean());

    recorder.clear();
    EXPECT_FALSE(library->Recover(kRoot + ".Port_#0004", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{kNotDone}));
    EXPECT_FALSE(library->Recover("", 0));
    EXPECT_TRUE(temporaryFolderClean());
}

TEST(GenericImage, ACompleteDfuFileForAnyDownloadProduct) {
    const std::span<const std::uint8_t> image = GenericImage();
    ASSERT_EQ(image.size(), 5539u);
    TempFolder folder;
    writeFile(folder / "Generic.dfu", {image.begin(), image.end()});
    dfu::CDfuFile file(folder / "Generic.dfu");
    std::uint16_t version = 0;
    ASSERT_TRUE(file.GetVersion(version));
    EXPECT_EQ(version, 0x0106);
    const std::vector<std::uint8_t> suffix(image.end() - 16, image.end() - 4);
    EXPECT_EQ(suffix, (std::vector<std::uint8_t>{0x06, 0x01, 0xFF, 0xFF, 0x3C, 0x7A, 0x00, 0x01,
                                                 'U', 'F', 'D', 16}));
}

}  // namespace
}  // namespace tas
