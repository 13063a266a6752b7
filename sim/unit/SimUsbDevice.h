#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/unit/SimSession.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/SimWaker.h"

namespace sim {

// A simulated unit plugged in over USB: a device entry under a device root,
// ROOT/audio/<entry>/ with its "hardware_id" and the sequenced-packet socket "io".
// The entry is built aside and renamed in, so its files are there when the server
// hears it arrive; stop renames it aside again before it goes.
//
// Each connection to "io" is one link of the unit: the host writes whole packets, and
// the unit's frames come back in 16-byte messages, each frame padded with zeros to
// whole blocks, as the unit's USB interface sends them.
class SimUsbDevice {
  public:
    static constexpr std::size_t kBlockBytes = 16;

    explicit SimUsbDevice(SimUnit& unit);
    ~SimUsbDevice();
    SimUsbDevice(const SimUsbDevice&) = delete;
    SimUsbDevice& operator=(const SimUsbDevice&) = delete;

    bool start(const std::string& root);
    // Unplugs: the entry goes away, then every link ends.
    void stop();
    const std::string& path() const { return path_; }

    // "USB\VID_7A3C&PID_0017&REV_0100" for a Q45, product 0011 a Q47, 0019 a Nimbra.
    static std::string hardwareId(SimModel model);
    // The unit's frames cut into blocks: each frame padded to whole blocks.
    static std::vector<Bytes> blocksOf(Bytes& pending);

  private:
    struct Link;
    void acceptLoop();
    void serve(Link& link);

    SimUnit& unit_;
    std::string path_;
    int listener_ = -1;
    SimWaker waker_;
    std::thread acceptor_;
    std::mutex linksMutex_;
    std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace sim
