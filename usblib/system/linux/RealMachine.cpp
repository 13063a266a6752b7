/*
 * Creates the USB host and the audio system as one allocation, lends their addresses to the system
 * layer, and withdraws them in reverse order on destruction.
 */
#include "usblib/system/linux/RealMachine.h"

#include "usblib/system/AudioSystem.h"
#include "usblib/system/UsbHost.h"
#include "usblib/system/linux/AlsaAudio.h"
#include "usblib/system/linux/LinuxUsbHost.h"

namespace sys::linux_host {

struct RealMachine::Parts {
    LinuxUsbHost host;
    AlsaAudio audio;
};

RealMachine::RealMachine() : parts_(std::make_unique<Parts>()) {
    UsbHost::install(&parts_->host);
    // No mixer devices: the empty one stands in.
    AudioSystem::install(&parts_->audio, nullptr);
}

RealMachine::~RealMachine() {
    // Members are destroyed only after this body ends, so both pointers are withdrawn while the
    // objects in parts_ still exist.
    AudioSystem::install(nullptr, nullptr);
    UsbHost::install(nullptr);
}

}  // namespace sys::linux_host
