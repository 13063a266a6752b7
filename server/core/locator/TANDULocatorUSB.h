#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/core/locator/HunterSettings.h"
#include "server/core/locator/TANDUConnection.h"
#include "server/core/pnp/DeviceClass.h"

class CTANDULocator;

// The audio device-interface class; its devices are the maker's when their hardware id
// names the maker's vendor id.
inline constexpr char kUsbAudioInterfaceClass[] = "audio";
inline constexpr char kUsbUnitVendorFilter[] = "VID_7A3C";

// Finds units attached over USB and keeps the locator's list in step with them: a
// connection of type 12 whose connection string is the device path and whose port is
// the device's id is listed when a unit's interface is present or arrives, and removed
// when it goes. The unit type comes from the product id of the hardware id.
//
// Present devices are listed by the constructor, on its thread; arrivals and removals
// come on the monitor thread afterwards. The map of listed records is locked.
class CTANDULocatorUSB : public PnpDevice::CDeviceClass {
  public:
    CTANDULocatorUSB(CTANDULocator* locator, PnpDevice::IDeviceBackend& backend,
                     UsbHunterSettings settings, std::function<bool(int)> acceptsDeviceType);
    ~CTANDULocatorUSB() override;

    // The protocol device type of a hardware id ("USB\VID_7A3C&PID_0017&REV_0100"
    // gives 20), 0 when it names no unit.
    static int UnitTypeOfHardwareId(std::string_view hardwareId);

    // Whether a record is kept for the device id.
    bool HasRecord(int id) const;

  protected:
    void OnAddDevice(int id, const std::string& path) override;
    void OnDeleteDevice(int id, const std::string& path) override;

  private:
    // Waits between add attempts; false when the hunter is going away meanwhile.
    bool pause();

    CTANDULocator* const locator_;
    const UsbHunterSettings settings_;
    const std::function<bool(int)> accepts_;
    mutable std::mutex mapMutex_;
    std::map<int, std::unique_ptr<CTANDUConnection>> records_;
    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
    std::atomic<bool> ending_{false};
};
