// Which machine libPendrel.so works on: the simulated world when the environment
// names one, made by the world module beside the library, else the real one.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock/SkippingClock.h"
#include "usblib/exports/PendrelMachine.h"
#include "usblib/system/AudioSystem.h"
#include "usblib/system/UsbHost.h"
#include "usblib/system/WindowSystem.h"
#include "usblib/system/WorldModule.h"
#include "usblib/system/linux/RealMachine.h"

namespace pendrel {
namespace {

// The clock whose sleeps end at once, installed while a machine runs on it.
struct SkippedPauses {
    platform::SkippingClock clock;
    platform::ScopedClock installed{clock};
};
using Pauses = std::unique_ptr<SkippedPauses>;

struct ModuleClose {
    void operator()(void* module) const { dlclose(module); }
};
using Module = std::unique_ptr<void, ModuleClose>;

class RealPendrelMachine final : public PendrelMachine {
  public:
    explicit RealPendrelMachine(Pauses pauses)
        : pauses_(std::move(pauses)), machine_(std::make_unique<sys::linux_host::RealMachine>()) {}

  private:
    // The machine's threads wait on the clock until they are joined: it goes first.
    Pauses pauses_;
    std::unique_ptr<sys::linux_host::RealMachine> machine_;
};

class WorldPendrelMachine final : public PendrelMachine {
  public:
    WorldPendrelMachine(Pauses pauses, Module module, sys::IWorldMachine* machine)
        : pauses_(std::move(pauses)), module_(std::move(module)), machine_(machine) {
        if (const auto os = machine_->profile()) sys::WindowsVersion::setProfile(*os);
        sys::UsbHost::install(&machine_->host());
        sys::AudioSystem::install(&machine_->endpoints(), &machine_->mixer());
        sys::WindowSystem::addListener(&machine_->broadcastListener());
    }
    ~WorldPendrelMachine() override {
        sys::WindowSystem::removeListener(&machine_->broadcastListener());
        sys::AudioSystem::install(nullptr, nullptr);
        sys::UsbHost::install(nullptr);
    }

  private:
    // The world goes first: its threads wait on the clock until they are joined, and
    // its code goes only after that.
    Pauses pauses_;
    Module module_;
    std::unique_ptr<sys::IWorldMachine> machine_;
};

// The folder this library was loaded from.
std::filesystem::path libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || !info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

std::unique_ptr<PendrelMachine> installWorldMachine(const char* worldFile, Pauses pauses) {
    // A world was asked for: without it the library runs on an empty machine, never
    // quietly on the real one.
    auto refuse = [](const std::string& why) -> std::unique_ptr<PendrelMachine> {
        std::fprintf(stderr, "Pendrel: no simulated USB world: %s\n", why.c_str());
        return nullptr;
    };
    const std::filesystem::path modulePath = libraryFolder() / sys::kWorldModuleFile;
    Module module(dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!module) {
        const char* cause = dlerror();
        return refuse("the world module " + modulePath.string() +
                      " cannot be loaded: " + (cause ? cause : "unknown cause"));
    }
    auto make = reinterpret_cast<sys::WorldModuleMake>(dlsym(module.get(), sys::kWorldModuleEntry));
    if (!make)
        return refuse("the world module " + modulePath.string() + " has no " +
                      sys::kWorldModuleEntry);
    char error[1024] = {};
    sys::IWorldMachine* machine = make(worldFile, &platform::Clock::current(), error, sizeof error);
    if (!machine) return refuse(std::string("the world file ") + error);
    return std::make_unique<WorldPendrelMachine>(std::move(pauses), std::move(module), machine);
}

}  // namespace

std::unique_ptr<PendrelMachine> InstallMachine() {
    // The library's copy of the clock is its own: installed here, it times the machine
    // and the library alike, from the machine's first wait on.
    Pauses pauses;
    const char* skip = std::getenv(sys::kSkipPausesVariable);
    if (skip != nullptr && std::string_view(skip) == "1")
        pauses = std::make_unique<SkippedPauses>();
    // An empty value names no world.
    const char* world = std::getenv(sys::kWorldFileVariable);
    if (world != nullptr && *world != '\0') return installWorldMachine(world, std::move(pauses));
    return std::make_unique<RealPendrelMachine>(std::move(pauses));
}

}  // namespace pendrel
