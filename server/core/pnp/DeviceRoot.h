#pragma once

#include <string>

#include "server/core/pnp/DeviceBackend.h"

namespace PnpDevice {

// Device interfaces as a folder tree: ROOT/<class>/<ENTRY>/ is one interface, whose
// path is that folder; its file "hardware_id" holds the device's hardware ids (one a
// line, the first counts) and "io" is a sequenced-packet socket to whatever plays the
// device. Entries are built aside (names starting with ".") and renamed in, so their
// files exist when the arrival is heard; inotify reports arrivals and removals.
class CDeviceRoot : public IDeviceBackend {
  public:
    // An empty root has no interfaces and hears nothing.
    explicit CDeviceRoot(std::string root);

    const std::string& Root() const { return root_; }
    std::string ClassFolder(const std::string& classId) const;

    // The root VANTOREL_DEVICE_ROOT names; empty when it is not set.
    static std::string PathFromEnvironment();

    std::vector<std::string> ListInterfaces(const std::string& classId) override;
    std::string HardwareId(const std::string& path) override;
    std::unique_ptr<IDeviceWatch> WatchClass(const std::string& classId) override;
    std::unique_ptr<IDeviceWatch> WatchDevice(const std::string& path) override;
    std::unique_ptr<IDeviceIo> OpenDevice(const std::string& path, OpenFailure& failure) override;

    // The socket address of an entry's "io", reached through a descriptor on the entry
    // folder so that no path length limit applies. The folder descriptor stays open
    // until the socket is bound or connected; -1 when the folder cannot be opened.
    static int OpenEntryFolder(const std::string& path);
    static std::string SocketPathIn(int folder);

  private:
    std::string root_;
};

}  // namespace PnpDevice
