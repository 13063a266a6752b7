#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "usblib/dfu/DfuJob.h"
#include "usblib/pnp/CDeviceClass.h"

namespace dfu {

// The DFU driver's interfaces: each device's name is mapped to its DFU path. Listed
// without a vendor or product filter.
class CDfuDeviceClass : public pnp::CDeviceClass {
  public:
    explicit CDfuDeviceClass(sys::IUsbHost& host) : CDeviceClass(host) {}

    void OnDeviceAdded(std::string& name, const std::string& path) override;
    void OnDeviceRemoved(const std::string& name, const std::string& path) override;

    // Brings a run-time device into download mode; answers its mode afterwards.
    virtual int EnterProgrammingMode(const std::string& name) = 0;

    std::optional<std::string> DfuPathOf(const std::string& name) const;

    // Opens the device on the job's node path, brings it back to dfuIDLE and
    // downloads the job's file, with the status texts around it.
    static bool Program(sys::IUsbHost& host, const CDfuJob& job, bool resetAllowed, bool force);

  protected:
    void StoreDfuPath(const std::string& name, const std::string& path);
    void EraseDfuPath(const std::string& name);

  private:
    mutable std::mutex pathsMutex_;
    std::map<std::string, std::string> paths_;
};

}  // namespace dfu
