/*
 * Checks the system layer with made-up inputs: version records, an injected OS profile, libraries
 * bound through a fake loader, the INF copy used when its API function is absent, and events. The
 * library tests change the fake loader's fields between binds, so the order of those changes
 * matters. The event test starts with zero time-outs and then runs threads under a manual clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/clock/ManualClock.h"
#include "usblib/system/Event.h"
#include "usblib/system/SystemLibrary.h"
#include "usblib/system/WindowsVersion.h"
#include "usblib/tests/TestFiles.h"

namespace sys {
namespace {

TEST(WindowsVersion, FlagsFromVersionRecords) {
    struct Case {
        OsVersionInfo info;
        bool nt50, nt51, nt6x, platformNt, win98;
    } cases[] = {
        {{kPlatformWin32Nt, 5, 0}, true, false, false, true, false},
        {{kPlatformWin32Nt, 5, 1}, false, true, false, true, false},
        {{kPlatformWin32Nt, 6, 0}, false, false, true, true, false},
        {{kPlatformWin32Nt, 6, 1}, false, false, true, true, false},
        {{kPlatformWin32Windows, 4, 10}, false, false, false, false, true},
        {{kPlatformWin32Windows, 6, 0}, false, false, false, false, false},  // not NT: no 6.x
    };
    // Both 6.0 and 6.1 set nt6x, while 5.0 and 5.1 each have a flag of their own. The platform
    // counts as well: 4.10 on kPlatformWin32Windows sets windows98 alone.
    for (const Case& c : cases) {
        WindowsVersionFlags f = computeVersionFlags(c.info, {});
        EXPECT_EQ(f.nt50, c.nt50) << c.info.major << "." << c.info.minor;
        EXPECT_EQ(f.nt51, c.nt51);
        EXPECT_EQ(f.nt6x, c.nt6x);
        EXPECT_EQ(f.platformNt, c.platformNt);
        EXPECT_EQ(f.windows98, c.win98);
    }
    // The plain record counts only when the extended one could not be read.
    EXPECT_TRUE(computeVersionFlags(std::nullopt, {kPlatformWin32Nt, 5, 0}).nt50);
    EXPECT_FALSE(
        computeVersionFlags(OsVersionInfo{kPlatformWin32Nt, 6, 1}, {kPlatformWin32Nt, 5, 0}).nt50);
}

TEST(WindowsVersion, ProfileIsInjectableAndDefaultsToSix) {
    EXPECT_TRUE(WindowsVersion::isWindows6x());
    EXPECT_FALSE(WindowsVersion::isWindows2000());
    {
        ScopedOsProfile xp(OsProfile::WindowsXP);
        EXPECT_FALSE(WindowsVersion::isWindows6x());
        EXPECT_FALSE(WindowsVersion::isWindows2000());
        // Profiles nest: the inner one wins while it lives. Both end at the brace, w2k before xp,
        // which must bring back the default.
        ScopedOsProfile w2k(OsProfile::Windows2000);
        EXPECT_TRUE(WindowsVersion::isWindows2000());
    }
    EXPECT_TRUE(WindowsVersion::isWindows6x());
    EXPECT_EQ(parseOsProfile("xp"), OsProfile::WindowsXP);
    EXPECT_FALSE(parseOsProfile("XP7"));
}

// Offers the same names whichever file is asked for, less those in missingFunctions. The fields
// are read at each load, so a change shows at the next bind.
class Loader final : public ILibraryLoader {
  public:
    std::optional<std::set<std::string>> load(std::string_view fileName) override {
        if (fileName == missingLibrary) return std::nullopt;
        std::set<std::string> names;
        for (const std::string& n : all) names.insert(n);
        for (const std::string& n : missingFunctions) names.erase(n);
        return names;
    }
    std::string missingLibrary;
    std::vector<std::string> missingFunctions;
    std::vector<std::string> all = {"CM_Get_Child",    "HidD_GetHidGuid",  "HidD_GetFeature",
                                    "HidD_SetFeature", "SetupCopyOEMInfW", "mixerOpen"};
};

TEST(SystemLibrary, MissingPiecesClearOnlyTheirLibrary) {
    Loader loader;
    {
        SystemLibrary hid("HID.DLL", {"HidD_GetHidGuid", "HidD_GetFeature", "HidD_SetFeature"});
        hid.bind(loader);
        EXPECT_TRUE(hid.available());
        loader.missingFunctions = {"HidD_SetFeature"};
        // Binding again replaces the earlier result. One missing function makes the whole library
        // unavailable, yet the functions that were found stay bound.
        hid.bind(loader);
        EXPECT_FALSE(hid.available());
        EXPECT_TRUE(hid.bound("HidD_GetFeature"));
        EXPECT_FALSE(hid.bound("HidD_SetFeature"));
    }
    loader.missingFunctions = {"SetupCopyOEMInfW"};
    SystemBinding binding(loader);  // the other libraries lack most functions here
    EXPECT_TRUE(binding.infCopyIsFallback());
    EXPECT_TRUE(binding.setupApi().loaded());
    EXPECT_TRUE(binding.setupApi().available());  // the fallback makes it available again
    EXPECT_EQ(binding.setupApi().useCount(), 1);
    EXPECT_EQ(binding.cfgMgr32().useCount(), 1);

    // Here load returns nullopt, so loaded() is false as well, unlike setupApi above, which loaded
    // with a function missing.
    loader.missingLibrary = "WINMM.DLL";
    SystemBinding noMixer(loader);
    EXPECT_FALSE(noMixer.winMm().loaded());
    EXPECT_FALSE(noMixer.winMm().available());
}

TEST(SystemLibrary, LastUserFreesForGood) {
    Loader loader;
    SystemLibrary hid("HID.DLL", {"HidD_GetHidGuid", "HidD_GetFeature", "HidD_SetFeature"});
    hid.bind(loader);
    hid.acquire();
    hid.acquire();
    // bind itself adds no use: two acquires take the count to 2, this release leaves 1 and the
    // next leaves 0, which unbinds the functions.
    hid.release();
    EXPECT_TRUE(hid.available());
    hid.release();
    EXPECT_FALSE(hid.available());
    EXPECT_FALSE(hid.bound("HidD_GetFeature"));
    hid.acquire();  // not loaded again
    EXPECT_FALSE(hid.available());
    EXPECT_EQ(hid.useCount(), 0);
}

TEST(SystemLibrary, InfCopyFallback) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "windows/INF");
    writeFile(folder / "speaker.inf", {'n', 'e', 'w'});
    writeFile(folder / "windows/INF/speaker.inf", {'o', 'l', 'd'});
    // Takes write permission away from the installed file, so the copy has to replace a read-only
    // target and not just open it for writing.
    std::filesystem::permissions(folder / "windows/INF/speaker.inf",
                                 std::filesystem::perms::owner_read);
    EXPECT_TRUE(copyInfIntoWindowsFolder(folder / "speaker.inf", folder / "windows"));
    EXPECT_EQ(readFile(folder / "windows/INF/speaker.inf"),
              (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_FALSE(copyInfIntoWindowsFolder(folder / "missing.inf", folder / "windows"));
}

}  // namespace
}  // namespace sys

namespace sys {
namespace {

TEST(Event, AutoAndManualResetAndWaitingOnSeveral) {
    using namespace std::chrono_literals;
    Event automatic, manual(true), signalled(false, true);
    EXPECT_TRUE(signalled.Wait(0ms));
    EXPECT_FALSE(signalled.Wait(0ms));  // consumed by the wait that saw it
    manual.Set();
    EXPECT_TRUE(manual.Wait(0ms));
    EXPECT_TRUE(manual.Wait(0ms));  // stays until reset
    manual.Reset();
    // A null entry is passed over but keeps its place, so manual has index 2 here. -1 means that
    // nothing was set in time.
    EXPECT_EQ(Event::WaitAny({&automatic, nullptr, &manual}, 0ms), -1);
    automatic.Set();
    manual.Set();
    EXPECT_EQ(Event::WaitAny({&automatic, nullptr, &manual}, 0ms), 0);  // the first listed
    EXPECT_EQ(Event::WaitAny({&automatic, nullptr, &manual}, 0ms), 2);

    // A wait ends when the event is set from another thread, or at its time-out on
    // the clock.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    manual.Reset();
    int woken = -2, timedOut = -2;
    std::thread waiter([&] { woken = Event::WaitAny({&automatic, &manual}, 1000ms); });
    // Setting the event only once the thread waits makes this a test of waking, not of finding an
    // event already set.
    ASSERT_TRUE(clock.awaitWaiters(1));
    manual.Set();
    waiter.join();
    EXPECT_EQ(woken, 1);
    manual.Reset();
    std::thread sleeper([&] { timedOut = Event::WaitAny({&automatic, &manual}, 1000ms); });
    // The wait must have begun before the clock moves: its 1000 ms would otherwise count from a
    // later time, and 999 + 1 would not reach the end.
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(999ms);
    clock.advance(1ms);
    sleeper.join();
    EXPECT_EQ(timedOut, -1);
}

}  // namespace
}  // namespace sys
