// libPendrelWorld.so: the simulated machine libPendrel.so loads when VANTOREL_USB_WORLD
// names a world. It carries its own copy of the simulator and of the system layer, and
// exports only the function that makes the machine.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "sim/usb/WorldFile.h"
#include "usblib/system/WorldModule.h"

namespace {

class WorldMachine final : public sys::IWorldMachine {
  public:
    WorldMachine(std::unique_ptr<platform::ScopedClock> clock,
                 std::unique_ptr<sim::usb::SimUsbWorld> world, std::optional<sys::OsProfile> os)
        : clock_(std::move(clock)), world_(std::move(world)), os_(os) {}

    sys::IUsbHost& host() override { return *world_; }
    sys::IAudioEndpoints& endpoints() override { return world_->audio(); }
    sys::IMixer& mixer() override { return world_->audio(); }
    std::optional<sys::OsProfile> profile() const override { return os_; }
    sys::IBroadcastListener& broadcastListener() override { return world_->broadcastListener(); }

  private:
    // The world goes first: its threads wait on the library's clock until they are joined.
    std::unique_ptr<platform::ScopedClock> clock_;
    std::unique_ptr<sim::usb::SimUsbWorld> world_;
    std::optional<sys::OsProfile> os_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) sys::IWorldMachine* PendrelWorldMake(
    const char* worldFile, platform::Clock* clock, char* error, std::size_t errorSize) {
    static_assert(std::is_same_v<decltype(&PendrelWorldMake), sys::WorldModuleMake>);
    // The world's threads start as it is built, so they time themselves on the
    // library's clock from their first wait on.
    auto installed = clock ? std::make_unique<platform::ScopedClock>(*clock) : nullptr;
    sim::usb::LoadedWorld loaded = sim::usb::loadWorldFile(worldFile ? worldFile : "");
    if (!loaded.world) {
        if (error && errorSize > 0) {
            std::size_t length = std::min(loaded.error.size(), errorSize - 1);
            // Cut short, the text ends on a whole character.
            while (length < loaded.error.size() && length > 0 &&
                   (static_cast<unsigned char>(loaded.error[length]) & 0xC0) == 0x80)
                --length;
            std::memcpy(error, loaded.error.data(), length);
            error[length] = '\0';
        }
        return nullptr;
    }
    return new WorldMachine(std::move(installed), std::move(loaded.world), loaded.os);
}
