// The simulated machine libPendrel.so works on when VANTOREL_USB_WORLD names a world,
// with the world's system profile.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "sim/usb/WorldFile.h"
#include "usblib/exports/PendrelMachine.h"
#include "usblib/system/AudioSystem.h"
#include "usblib/system/UsbHost.h"
#include "usblib/system/WindowsVersion.h"

namespace pendrel {
namespace {

class WorldMachine final : public PendrelMachine {
  public:
    WorldMachine(sim::usb::LoadedWorld loaded, std::unique_ptr<platform::Clock> clock)
        : clock_(std::move(clock)), world_(std::move(loaded.world)) {
        if (loaded.os) sys::WindowsVersion::setProfile(*loaded.os);
        sys::UsbHost::install(world_.get());
        sys::AudioSystem::install(&world_->audio(), &world_->audio());
    }
    ~WorldMachine() override {
        sys::AudioSystem::install(nullptr, nullptr);
        sys::UsbHost::install(nullptr);
        // The world's threads wait on the clock until they are joined.
        world_.reset();
        if (clock_) platform::Clock::install(nullptr);
    }

  private:
    std::unique_ptr<platform::Clock> clock_;
    std::unique_ptr<sim::usb::SimUsbWorld> world_;
};

}  // namespace

std::unique_ptr<PendrelMachine> InstallWorldMachine(std::unique_ptr<platform::Clock> clock) {
    sim::usb::LoadedWorld loaded = sim::usb::loadWorldFromEnvironment();
    if (!loaded.error.empty()) std::fprintf(stderr, "Pendrel: %s\n", loaded.error.c_str());
    if (!loaded.world) {
        if (clock) platform::Clock::install(nullptr);
        return nullptr;
    }
    return std::make_unique<WorldMachine>(std::move(loaded), std::move(clock));
}

}  // namespace pendrel
