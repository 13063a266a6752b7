// Which machine libPendrel.so works on: the simulated world when the environment
// names one, else the real one.
#include <cstdlib>
#include <string_view>

#include "platform/clock/SkippingClock.h"
#include "sim/usb/WorldFile.h"
#include "usblib/exports/PendrelMachine.h"
#include "usblib/system/linux/RealMachine.h"

namespace pendrel {
namespace {

class RealPendrelMachine final : public PendrelMachine {
  public:
    explicit RealPendrelMachine(std::unique_ptr<platform::Clock> clock)
        : clock_(std::move(clock)), machine_(std::make_unique<sys::linux_host::RealMachine>()) {}
    ~RealPendrelMachine() override {
        // The machine's threads wait on the clock until they are joined.
        machine_.reset();
        if (clock_) platform::Clock::install(nullptr);
    }

  private:
    std::unique_ptr<platform::Clock> clock_;
    std::unique_ptr<sys::linux_host::RealMachine> machine_;
};

}  // namespace

std::unique_ptr<PendrelMachine> InstallMachine() {
    // The library's copy of the clock is its own: installed here, it times the machine
    // and the library alike, from the machine's first wait on.
    std::unique_ptr<platform::Clock> clock;
    const char* skip = std::getenv(sim::usb::kSkipPausesVariable);
    if (skip != nullptr && std::string_view(skip) == "1") {
        clock = std::make_unique<platform::SkippingClock>();
        platform::Clock::install(clock.get());
    }
    if (std::getenv(sim::usb::kWorldFileVariable) != nullptr)
        return InstallWorldMachine(std::move(clock));
    return std::make_unique<RealPendrelMachine>(std::move(clock));
}

}  // namespace pendrel
