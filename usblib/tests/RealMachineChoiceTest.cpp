// libPendrel.so picks its machine at load: the simulated world that the environment
// names, or the real machine, which here finds the phone umockdev fakes.
#include <dlfcn.h>
#include <gtest/gtest.h>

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

}  // namespace
