// libPendrel.so picks its machine at load: the simulated world that the environment
// names, or the real machine, which here finds the phone umockdev fakes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "platform/testing/Eventually.h"
#include "platform/text/Utf.h"
#include "usblib/exports/Pendrel.h"
#include "usblib/tests/RealPhoneBed.h"
#include "usblib/tests/TestFiles.h"
#include "usblib/tests/UsbTestSupport.h"

namespace {

std::mutex arrivalsMutex;
std::vector<std::string> arrivals;

void onArrival(PendrelBstr name, PendrelBstr) {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(name) - 4, 4);
    std::lock_guard guard(arrivalsMutex);
    arrivals.push_back(platform::utf16ToUtf8(std::u16string_view(name, bytes / 2)));
}
void onStatus(std::uint32_t, PendrelBstr) {}
void onRemoval(PendrelBstr, PendrelBstr) {}
void onValue(std::uint32_t, std::uint32_t) {}

TEST(RealMachineChoice, TheWorldWhenTheEnvironmentNamesOneElseTheRealMachine) {
    usblib_test::Testbed bed;
    usblib_test::RealPhoneBed phones{bed};
    phones.plug(2, sim::usb::SimSpeakerphone{});
    TempFolder folder;
    usblib_test::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", folder.path()};
    ScopedTemporaryFolder temporary{folder.path()};

    struct Case {
        const char* world;  // none: the variable is unset
        std::string phone;
    };
    for (const Case& c : {Case{build_paths::Source("sim/usb/worlds/one-speakerphone.world"),
                               "HCD_#0000.Root_#0001.Port_#0002"},
                          Case{nullptr, "HCD_#0001.Root_#0001.PORT_#0003.Port_#0002"}}) {
        std::optional<usblib_test::ScopedEnvironment> world;
        if (c.world)
            world.emplace("VANTOREL_USB_WORLD", c.world);
        else
            ::unsetenv("VANTOREL_USB_WORLD");
        {
            std::lock_guard guard(arrivalsMutex);
            arrivals.clear();
        }
        void* library = dlopen(PENDREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto dfuRegister = reinterpret_cast<decltype(&DfuRegister)>(dlsym(library, "DfuRegister"));
        ASSERT_NE(dfuRegister, nullptr);
        EXPECT_EQ(dfuRegister(&onStatus, &onArrival, &onRemoval, &onValue, 1), 1);
        EXPECT_TRUE(platform::testing::eventually([&] {
            std::lock_guard guard(arrivalsMutex);
            return !arrivals.empty();
        }));
        {
            std::lock_guard guard(arrivalsMutex);
            EXPECT_EQ(arrivals, std::vector<std::string>{c.phone}) << (c.world ? c.world : "");
        }
        dlclose(library);
    }
}

// A named world that cannot be had is said so, with the module's or the file's path
// and the cause, and the library works on an empty machine: never quietly on the real
// one, whose phone umockdev shows here.
TEST(RealMachineChoice, AWorldThatCannotBeLoadedIsSaidSoAndTheRealMachineStaysUnused) {
    usblib_test::Testbed bed;
    usblib_test::RealPhoneBed phones{bed};
    phones.plug(2, sim::usb::SimSpeakerphone{});
    TempFolder folder;
    usblib_test::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", folder.path()};
    ScopedTemporaryFolder temporary{folder.path()};
    const std::filesystem::path base = folder.path();
    // The library alone in a folder of its own: no world module beside it.
    const std::filesystem::path lone = base / "lone";
    std::filesystem::create_directories(lone);
    std::filesystem::copy_file(PENDREL_LIBRARY, lone / "libPendrel.so");
    std::filesystem::create_directories(base / "a-folder");
    const std::string world = build_paths::Source("sim/usb/worlds/one-speakerphone.world");
    const std::string missing = (base / "missing.world").string();
    const std::string aFolder = (base / "a-folder").string();

    struct Case {
        std::string library;
        std::string world;
        std::vector<std::string> said;
    };
    for (const Case& c : {
             Case{(lone / "libPendrel.so").string(),
                  world,
                  {"Pendrel: no simulated USB world: the world module " +
                       (lone / "libPendrelWorld.so").string() + " cannot be loaded: ",
                   "cannot open shared object file"}},
             Case{PENDREL_LIBRARY,
                  missing,
                  {"Pendrel: no simulated USB world: the world file " + missing +
                   ": cannot be read (No such file or directory)\n"}},
             Case{PENDREL_LIBRARY,
                  aFolder,
                  {"Pendrel: no simulated USB world: the world file " + aFolder +
                   ": cannot be read (Is a directory)\n"}},
         }) {
        SCOPED_TRACE(c.library + " on " + c.world);
        usblib_test::ScopedEnvironment named{"VANTOREL_USB_WORLD", c.world};
        {
            std::lock_guard guard(arrivalsMutex);
            arrivals.clear();
        }
        void* library = dlopen(c.library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto dfuRegister = reinterpret_cast<decltype(&DfuRegister)>(dlsym(library, "DfuRegister"));
        ASSERT_NE(dfuRegister, nullptr);
        ::testing::internal::CaptureStderr();
        // The first call makes the library's machine; its listing reports what is there.
        dfuRegister(&onStatus, &onArrival, &onRemoval, &onValue, 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        for (const std::string& part : c.said)
            EXPECT_NE(said.find(part), std::string::npos) << said;
        {
            std::lock_guard guard(arrivalsMutex);
            EXPECT_TRUE(arrivals.empty()) << arrivals.front();
        }
        dlclose(library);
    }
}

}  // namespace
