#pragma once

#include <memory>

namespace pendrel {

// The machine the loaded library works on: while it lives, it is installed as the
// system layer's USB host and audio system. The backend linked into libPendrel.so
// defines InstallMachine; without a real backend that is the simulated world.
class PendrelMachine {
  public:
    virtual ~PendrelMachine() = default;
};

// Installs the machine and hands back what keeps it installed; none when there is no
// machine to install (the library then sees an empty one).
std::unique_ptr<PendrelMachine> InstallMachine();

}  // namespace pendrel
