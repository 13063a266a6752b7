#include "usblib/exports/PendrelLibrary.h"

#include "platform/clock/Clock.h"
#include "usblib/dfu/PrivateFolder.h"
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
    // Folders that killed processes of ours left in the temporary folder (extracted
    // packages, generic images) are of no use to anybody.
    dfu::PrivateFolder::RemoveAbandoned();
    prepareShared();
    machine_ = InstallMachine();
    devices_ = std::make_unique<tas::CTas1020DeviceClass>(sys::UsbHost::current());
}

PendrelLibrary::~PendrelLibrary() {
    devices_.reset();
    machine_.reset();
}

PendrelLibrary& PendrelLibrary::instance() {
    static PendrelLibrary library;
    return library;
}

}  // namespace pendrel
