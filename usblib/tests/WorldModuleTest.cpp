// The world module, loaded as libPendrel.so loads it: a copy of the simulator and of
// the system layer of its own, with the library's clock and events crossing into it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/testing/Eventually.h"
#include "usblib/system/Event.h"
#include "usblib/system/WorldModule.h"
#include "usblib/tests/TestFiles.h"

namespace {

// The system clock, telling how many waits are asleep on it.
class CountingClock final : public platform::Clock {
  public:
    TimePoint now() const override { return system_.now(); }
    WallTime wallNow() const override { return system_.wallNow(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& pred) override {
        ++waiting;
        const bool result = system_.waitUntil(lock, cv, deadline, pred);
        --waiting;
        return result;
    }
    void sleepUntil(TimePoint deadline) override { system_.sleepUntil(deadline); }

    std::atomic<int> waiting{0};

  private:
    platform::SystemClock system_;
};

class WorldModuleTest : public ::testing::Test {
  protected:
    ~WorldModuleTest() override {
        if (module) dlclose(module);
    }

    std::unique_ptr<sys::IWorldMachine> make(const std::string& text, char* error,
                                             std::size_t errorSize) {
        std::ofstream(folder / "world.txt") << text;
        return std::unique_ptr<sys::IWorldMachine>(
            entry ? entry((folder / "world.txt").c_str(), &clock, error, errorSize) : nullptr);
    }

    TempFolder folder;
    CountingClock clock;
    platform::ScopedClock installed{clock};
    void* module = dlopen(PENDREL_WORLD_MODULE, RTLD_NOW | RTLD_LOCAL);
    sys::WorldModuleMake entry =
        module ? reinterpret_cast<sys::WorldModuleMake>(dlsym(module, sys::kWorldModuleEntry))
               : nullptr;
};

// A change in the module's world sets the library's event, and the library's wait,
// asleep on its own lock, wakes at once rather than at its time-out.
TEST_F(WorldModuleTest, TheWorldsMixerWakesTheLibrarysWait) {
    ASSERT_NE(entry, nullptr) << dlerror();
    char error[256] = {};
    auto machine = make(
        "os xp\ncontroller ports=4\n"
        "speakerphone at=0.2 product=0x0003 bcd=0x0106 name=\"Talvo 60\"\n",
        error, sizeof error);
    ASSERT_TRUE(machine) << error;
    EXPECT_EQ(machine->profile(), sys::OsProfile::WindowsXP);
    sys::IMixer& mixer = machine->mixer();
    ASSERT_GT(mixer.deviceCount(), 0u);
    const auto line = mixer.destinationLine(0, sys::kMixerLineSpeakers);
    ASSERT_TRUE(line);
    sys::Event changed;
    const std::uint64_t handle = mixer.open(0, &changed);
    ASSERT_NE(handle, 0u);
    const auto volume = mixer.lineControl(handle, line->lineId, sys::kMixerControlVolume);
    ASSERT_TRUE(volume);

    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = changed.Wait(std::chrono::seconds(60)); });
    ASSERT_TRUE(platform::testing::eventually([&] { return clock.waiting == 1; }));
    EXPECT_TRUE(mixer.setControlValue(handle, volume->controlId, volume->maximum / 2));
    EXPECT_TRUE(platform::testing::eventually([&] { return woke.load(); }));
    waiter.join();
    mixer.close(handle);
}

TEST_F(WorldModuleTest, ARefusedWorldIsNoMachineAndSaysWhy) {
    ASSERT_NE(entry, nullptr) << dlerror();
    char error[256];
    std::memset(error, 'x', sizeof error);
    EXPECT_FALSE(make("controller\nhub at=0.9\n", error, sizeof error));
    EXPECT_EQ(std::string(error), (folder / "world.txt") + ": line 2: hub 0 has no port 9");
    // A short buffer takes what fits, terminated.
    std::memset(error, 'x', sizeof error);
    EXPECT_FALSE(make("controller\nhub at=0.9\n", error, 5));
    EXPECT_EQ(std::string(error), (folder / "world.txt").substr(0, 4));
    EXPECT_FALSE(entry((folder / "none.txt").c_str(), &clock, error, sizeof error));
    EXPECT_EQ(std::string(error),
              (folder / "none.txt") + ": cannot be read (No such file or directory)");
}

}  // namespace
