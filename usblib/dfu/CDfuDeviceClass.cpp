/*
 * Keeps a mutex-guarded table from device name to DFU path, filled and emptied by the add and
 * remove notifications, and runs programming jobs, which take their path from the job and not from
 * this table.
 */
#include "usblib/dfu/CDfuDeviceClass.h"

#include "usblib/dfu/CDfuDevice.h"
#include "usblib/pnp/DevicePath.h"

namespace dfu {

void CDfuDeviceClass::OnDeviceAdded(std::string& name, const std::string& path) {
    StoreDfuPath(name, path);
}

void CDfuDeviceClass::OnDeviceRemoved(const std::string& name, const std::string&) {
    EraseDfuPath(name);
}

void CDfuDeviceClass::StoreDfuPath(const std::string& name, const std::string& path) {
    if (name.empty() || path.empty()) return;
    std::lock_guard guard(pathsMutex_);
    // A name added again replaces its earlier path.
    paths_[name] = pnp::UpperPath(path);
}

void CDfuDeviceClass::EraseDfuPath(const std::string& name) {
    std::lock_guard guard(pathsMutex_);
    paths_.erase(name);
}

std::optional<std::string> CDfuDeviceClass::DfuPathOf(const std::string& name) const {
    std::lock_guard guard(pathsMutex_);
    auto found = paths_.find(name);
    if (found == paths_.end()) return std::nullopt;
    // Copied under the lock, so a later removal cannot invalidate the answer.
    return found->second;
}

bool CDfuDeviceClass::Program(sys::IUsbHost& host, const CDfuJob& job, bool resetAllowed,
                              bool force) {
    job.Report("Setting programming mode...");
    CDfuDevice device(host, job.node.path);
    if (!device.OpenFailure().empty()) job.Report(device.OpenFailure());
    // The result needs no test: device.Program reads the state again and refuses any but dfuIDLE
    // or, when forced, unknown.
    device.ReturnToIdle(device.GetState());
    job.Report("Programming...");
    return device.Program(job, resetAllowed, force);
}

}  // namespace dfu
