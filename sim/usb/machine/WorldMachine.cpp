// The machine libPendrel.so works on while there is no real USB backend: the
// simulated world that VANTOREL_USB_WORLD names, with its system profile.
#include <cstdio>
#include <memory>

#include "sim/usb/WorldFile.h"
#include "usblib/exports/PendrelMachine.h"
#include "usblib/system/AudioSystem.h"
#include "usblib/system/UsbHost.h"
#include "usblib/system/WindowsVersion.h"

namespace pendrel {
namespace {

class WorldMachine final : public PendrelMachine {
  public:
    explicit WorldMachine(sim::usb::LoadedWorld loaded) : world_(std::move(loaded.world)) {
        if (loaded.os) sys::WindowsVersion::setProfile(*loaded.os);
        sys::UsbHost::install(world_.get());
        sys::AudioSystem::install(&world_->audio(), &world_->audio());
    }
    ~WorldMachine() override {
        sys::AudioSystem::install(nullptr, nullptr);
        sys::UsbHost::install(nullptr);
    }

  private:
    std::unique_ptr<sim::usb::SimUsbWorld> world_;
};

}  // namespace

std::unique_ptr<PendrelMachine> InstallMachine() {
    sim::usb::LoadedWorld loaded = sim::usb::loadWorldFromEnvironment();
    if (!loaded.error.empty()) std::fprintf(stderr, "Pendrel: %s\n", loaded.error.c_str());
    if (!loaded.world) return nullptr;
    return std::make_unique<WorldMachine>(std::move(loaded));
}

}  // namespace pendrel
