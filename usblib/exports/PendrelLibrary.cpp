#include "usblib/exports/PendrelLibrary.h"

#include <cstdio>

#include "platform/clock/Clock.h"
#include "sim/usb/WorldFile.h"
#include "usblib/system/AudioSystem.h"
#include "usblib/system/Event.h"
#include "usblib/system/SystemLibrary.h"
#include "usblib/system/UsbHost.h"
#include "usblib/system/WindowSystem.h"
#include "usblib/system/WindowsVersion.h"

namespace pendrel {
namespace {

// Shared state the library's threads use until they are joined: made before the
// library's object, so it is still there when that object goes.
void prepareShared() {
    platform::Clock::current();
    sys::Event ready(false, true);
    ready.Wait(std::chrono::milliseconds(0));
    sys::SystemBinding::current();
    sys::WindowSystem::removeListener(nullptr);
    sys::UsbHost::current();
    sys::AudioSystem::endpoints();
    sys::AudioSystem::mixer();
    sys::WindowsVersion::flags();
}

}  // namespace

PendrelLibrary::PendrelLibrary() {
    prepareShared();
    sim::usb::LoadedWorld world = sim::usb::loadWorldFromEnvironment();
    if (!world.error.empty()) std::fprintf(stderr, "Pendrel: %s\n", world.error.c_str());
    if (world.world) {
        world_ = std::move(world.world);
        if (world.os) sys::WindowsVersion::setProfile(*world.os);
        sys::UsbHost::install(world_.get());
        sys::AudioSystem::install(&world_->audio(), &world_->audio());
    }
    devices_ = std::make_unique<tas::CTas1020DeviceClass>(sys::UsbHost::current());
}

PendrelLibrary::~PendrelLibrary() {
    devices_.reset();
    if (world_) {
        sys::AudioSystem::install(nullptr, nullptr);
        sys::UsbHost::install(nullptr);
    }
}

PendrelLibrary& PendrelLibrary::instance() {
    static PendrelLibrary library;
    return library;
}

}  // namespace pendrel
