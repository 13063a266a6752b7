// libPendrel.so picks its machine at load: the simulated world that the environment
// names, or the real machine, which here finds the phone umockdev fakes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

std::vector<std::string> arrived() {
    std::lock_guard guard(arrivalsMutex);
    return arrivals;
}

// The library loaded by its path and registered once: its first call, which makes its
// machine. What it wrote to standard error meanwhile is kept.
class RegisteredLibrary {
  public:
    explicit RegisteredLibrary(const std::string& path) {
        {
            std::lock_guard guard(arrivalsMutex);
            arrivals.clear();
        }
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library_, nullptr) << dlerror();
        auto dfuRegister = reinterpret_cast<decltype(&DfuRegister)>(
            library_ ? dlsym(library_, "DfuRegister") : nullptr);
        EXPECT_NE(dfuRegister, nullptr);
        if (!dfuRegister) return;
        ::testing::internal::CaptureStderr();
        registered = dfuRegister(&onStatus, &onArrival, &onRemoval, &onValue, 1) == 1;
        said = ::testing::internal::GetCapturedStderr();
    }
    ~RegisteredLibrary() {
        if (library_) dlclose(library_);
    }
    RegisteredLibrary(const RegisteredLibrary&) = delete;
    RegisteredLibrary& operator=(const RegisteredLibrary&) = delete;

    bool registered = false;
    std::string said;

  private:
    void* library_ = nullptr;
};

// A PC whose real machine umockdev fakes, with one phone on it.
class RealMachineChoice : public ::testing::Test {
  protected:
    RealMachineChoice() { phones.plug(2, sim::usb::SimSpeakerphone{}); }

    usblib_test::Testbed bed;
    usblib_test::RealPhoneBed phones{bed};
    TempFolder folder;
    usblib_test::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", folder.path()};
    ScopedTemporaryFolder temporary{folder.path()};
};

TEST_F(RealMachineChoice, TheWorldWhenTheEnvironmentNamesOneElseTheRealMachine) {
    struct Case {
        const char* world;  // none: the variable is unset; empty, it names no world
        std::string phone;
    };
    for (const Case& c : {Case{build_paths::Source("sim/usb/worlds/one-speakerphone.world"),
                               "HCD_#0000.Root_#0001.Port_#0002"},
                          Case{nullptr, "HCD_#0001.Root_#0001.PORT_#0003.Port_#0002"},
                          Case{"", "HCD_#0001.Root_#0001.PORT_#0003.Port_#0002"}}) {
        std::optional<usblib_test::ScopedEnvironment> world;
        if (c.world)
            world.emplace("VANTOREL_USB_WORLD", c.world);
        else
            ::unsetenv("VANTOREL_USB_WORLD");
        RegisteredLibrary library(PENDREL_LIBRARY);
        EXPECT_TRUE(library.registered);
        EXPECT_TRUE(platform::testing::eventually([&] { return !arrived().empty(); }));
        EXPECT_EQ(arrived(), std::vector<std::string>{c.phone}) << (c.world ? c.world : "");
    }
}

// A named world that cannot be had is said so, with the module's or the file's path
// and the cause, and the library works on an empty machine: never quietly on the real
// one, whose phone umockdev shows here.
TEST_F(RealMachineChoice, AWorldThatCannotBeLoadedIsSaidSoAndTheRealMachineStaysUnused) {
    const std::filesystem::path base = folder.path();
    // The library alone in a folder of its own: no world module beside it.
    const std::filesystem::path lone = base / "lone";
    std::filesystem::create_directories(lone);
    std::filesystem::copy_file(PENDREL_LIBRARY, lone / "libPendrel.so");
    std::filesystem::create_directories(base / "a-folder");
    const std::string world = build_paths::Source("sim/usb/worlds/one-speakerphone.world");
    const std::string missing = (base / "missing.world").string();
    const std::string aFolder = (base / "a-folder").string();
    // A program named by mistake, and an empty file.
    const std::string program = (base / "program.world").string();
    std::ofstream(program, std::ios::binary) << std::string(
        "\x7F"
        "ELF\x02\x01\x01\0\x1B[2J",
        12);
    const std::string empty = (base / "empty.world").string();
    std::ofstream{empty};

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
             Case{PENDREL_LIBRARY,
                  program,
                  {"Pendrel: no simulated USB world: the world file " + program +
                   ": line 1: unknown keyword '\\x7FELF\\x02\\x01\\x01\\x00\\x1B[2J'\n"}},
             Case{PENDREL_LIBRARY,
                  empty,
                  {"Pendrel: no simulated USB world: the world file " + empty + ": is empty\n"}},
         }) {
        SCOPED_TRACE(c.library + " on " + c.world);
        usblib_test::ScopedEnvironment named{"VANTOREL_USB_WORLD", c.world};
        // The machine's listing reports what is there during the registration.
        RegisteredLibrary library(c.library);
        for (const std::string& part : c.said)
            EXPECT_NE(library.said.find(part), std::string::npos) << library.said;
        // Nothing unprintable reaches the terminal but the lines' ends.
        for (char byte : library.said)
            EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << library.said;
        EXPECT_EQ(arrived(), std::vector<std::string>{});
    }
}

}  // namespace
