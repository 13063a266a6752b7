// Which machine libPendrel.so works on: the simulated world when the environment
// names one, else the real one.
#include <cstdlib>

#include "sim/usb/WorldFile.h"
#include "usblib/exports/PendrelMachine.h"
#include "usblib/system/linux/RealMachine.h"

namespace pendrel {
namespace {

class RealPendrelMachine final : public PendrelMachine {
    sys::linux_host::RealMachine machine_;
};

}  // namespace

std::unique_ptr<PendrelMachine> InstallMachine() {
    if (std::getenv(sim::usb::kWorldFileVariable) != nullptr) return InstallWorldMachine();
    return std::make_unique<RealPendrelMachine>();
}

}  // namespace pendrel
