#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "usblib/hid/CHidDevice.h"

namespace tas {

// Registers of the speakerphone's USB audio controller.
inline constexpr std::uint8_t kRegisterControl = 0;  // volume 0, MIX, LEC, type
inline constexpr std::uint8_t kRegisterVolumes = 1;  // volumes 1 and 2
inline constexpr std::uint8_t kRegisterDspType = 2;

inline constexpr std::uint8_t kReportSwitch = 2;
inline constexpr std::uint32_t kLeaveRunTimeCommand = 0xFD000000;
inline constexpr std::uint8_t kReportVersion = 3;
inline constexpr std::uint8_t kReportRegister = 4;

// The speakerphone's controller on its HID interface: register reads and writes
// through feature report 4, bit fields, the firmware version and the cached volume
// fields. A volume request that meets another in flight does not touch the device.
class CTas1020Device final : public hid::CHidDevice {
  public:
    CTas1020Device(sys::IUsbHost& host, std::string path, std::string name,
                   std::uint16_t deviceVersion);
    ~CTas1020Device() override;

    bool ReadRegister(std::uint8_t address, std::uint8_t& data);
    bool WriteRegister(std::uint8_t address, std::uint8_t data);
    bool UpdateRegisterBits(std::uint8_t address, std::uint8_t mask, std::uint8_t value);

    bool GetLEC(std::uint8_t& value);
    bool SetLEC(std::uint8_t value);
    bool GetMIX(std::uint8_t& value);
    bool SetMIX(std::uint8_t value);
    bool GetType(std::uint8_t& value);
    bool GetDspType(std::uint8_t& value);
    bool SetDspType(std::uint8_t value);

    // Fields 0-2; any other field is register 0 under an empty mask. Under
    // contention a read answers the cached value, a write is refused and hands the
    // cached value back in `value`.
    bool GetVolume(int field, std::uint8_t& value);
    bool SetVolume(int field, std::uint8_t& value);

    bool ReadFirmwareVersion(std::uint32_t& version);

    const std::string& Name() const { return name_; }
    std::uint16_t DeviceVersion() const { return deviceVersion_; }

  private:
    struct Field {
        std::uint8_t address;
        std::uint8_t mask;
    };
    static Field volumeField(int field);
    bool readField(Field field, std::uint8_t& value);
    std::atomic<std::uint8_t>* volumeCache(int field);

    const std::string name_;
    const std::uint16_t deviceVersion_;
    // A register access is a select and a read (or a write and a read back) in two
    // reports; the worker, the monitor threads and the client's calls must not
    // interleave theirs.
    std::recursive_mutex transaction_;
    // Entered by compare-and-exchange only, so two requests can never both get in.
    std::atomic<int> busy_{0};
    std::atomic<std::uint8_t> volumes_[3] = {0, 0, 0};
    std::atomic<std::uint8_t> mix_{0};
    std::atomic<std::uint8_t> lec_{0};
    std::atomic<std::uint8_t> type_{0};
};

}  // namespace tas
