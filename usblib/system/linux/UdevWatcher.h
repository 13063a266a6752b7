#pragma once

#include <libudev.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/udev/Udev.h"
#include "usblib/system/linux/SysfsModel.h"

namespace sys::linux_host {

// Hears udev's events for USB devices, their hidraw nodes and sound cards on a
// thread of its own, and tells what arrived and what went, judged against fresh
// looks at the tree. Nothing is heard when udev's monitor or the wake-up cannot be
// had. The thread ends when the watcher does.
class UdevWatcher {
  public:
    // A fresh look at the tree; called by the constructor, then on the watcher's thread.
    using Look = std::function<Model()>;
    // What changed from one announced model to the next; `again` are interfaces in
    // both that arrive once more.
    using Announce = std::function<void(const Model& before, const Model& after,
                                        const std::vector<std::string>& again)>;

    UdevWatcher(Look look, Announce announce);
    ~UdevWatcher();
    UdevWatcher(const UdevWatcher&) = delete;
    UdevWatcher& operator=(const UdevWatcher&) = delete;

    // Whether events are heard at all.
    bool listening() const { return thread_.joinable(); }
    // Ends the thread, whoever else still holds the watcher. The owner's thread.
    void Stop();
    // A device's own node said it is gone (ENODEV) though no event said so: the
    // thread looks again at once and announces what went. Any thread.
    void LookAgain();

  private:
    void watch(udev_monitor* monitor, Model announced);
    void take(udev_device* device, const Model& look, Model& announced,
              std::map<std::string, std::vector<std::uint8_t>>& added,
              std::vector<std::string>& removed, std::set<std::string>& goneNodes);
    // Announces what a look shows against the events read: what it no longer shows
    // went; with `arrivals` (events were lost) what it shows arrived too.
    void recover(const Model& look, Model& announced,
                 std::map<std::string, std::vector<std::uint8_t>>& added,
                 std::vector<std::string>& removed, std::set<std::string>& goneNodes,
                 bool arrivals);

    Look look_;
    Announce announce_;
    platform::udev::Udev udev_;  // the thread's own context
    int wake_ = -1;
    int again_ = -1;
    std::thread thread_;
};

}  // namespace sys::linux_host
