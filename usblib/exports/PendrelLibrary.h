#pragma once

#include <memory>

#include "usblib/exports/PendrelMachine.h"
#include "usblib/tas/CTas1020DeviceClass.h"

namespace pendrel {

// What lives while the library is loaded: the machine it works on and the one
// central device object.
class PendrelLibrary {
  public:
    PendrelLibrary();
    ~PendrelLibrary();
    PendrelLibrary(const PendrelLibrary&) = delete;
    PendrelLibrary& operator=(const PendrelLibrary&) = delete;

    tas::CTas1020DeviceClass& devices() { return *devices_; }

    // Made at the first call into the library (the client's first call is the
    // registration, before which nothing is reported) and gone when the library is
    // unloaded or the process ends.
    static PendrelLibrary& instance();

  private:
    std::unique_ptr<PendrelMachine> machine_;
    std::unique_ptr<tas::CTas1020DeviceClass> devices_;
};

}  // namespace pendrel
