#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::usb {

inline constexpr std::uint16_t kMakerVendor = 0x7A3C;
inline constexpr std::uint16_t kDownloadProduct = 0xFFFE;

struct SimInterface {
    std::uint8_t interfaceClass = 0xFF;
    std::uint8_t subclass = 0;
    std::uint8_t protocol = 0;
    std::u16string text;                // iInterface string, none when empty
    bool hid = false;                   // a HID collection sits on this interface
    bool dfu = false;                   // the DFU driver serves this interface
    std::uint8_t dfuAttributes = 0x05;  // can download, manifestation tolerant
    std::uint16_t dfuTransferSize = 256;
    std::uint8_t dfuFunctionalLength = 9;  // 9, 7 (DFU 1.0 form) or 0 (none)
    // Alternate settings of the interface (one interface number, a descriptor each).
    std::uint8_t alternates = 1;
};

// What a device on a port shows: its descriptors and the interfaces the system
// builds for it.
struct SimDevice {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t bcdDevice = 0;
    std::uint8_t deviceClass = 0;
    std::u16string manufacturer;
    std::u16string productText;
    std::u16string serial;
    std::u16string configurationText;
    std::u16string description = u"USB Composite Device";
    std::vector<SimInterface> interfaces;
};

// String indices the simulated devices use: interface i has kFirstInterfaceIndex + i.
inline constexpr std::uint8_t kManufacturerIndex = 1, kProductIndex = 2, kSerialIndex = 3,
                              kConfigurationIndex = 4, kFirstInterfaceIndex = 5;

// The device's descriptors as it sends them: the device descriptor, and its one
// configuration with the interfaces, HID and DFU functional descriptors.
std::array<std::uint8_t, 18> DeviceDescriptorOf(const SimDevice& device);
std::vector<std::uint8_t> ConfigurationDescriptorOf(const SimDevice& device);

// What a simulated firmware image turns the device into once it has been
// manifested and boots: zero and empty fields keep what the device showed before.
// Images carry it in a small header: "SIMFW", format 1, run-time flag, product,
// bcdDevice, firmware version (little-endian), then the product and interface texts
// (a length byte and UTF-8 each).
struct SimPersona {
    bool runtime = true;  // boots run-time firmware; otherwise stays a DFU device
    std::uint16_t product = 0;
    std::uint16_t bcdDevice = 0;
    std::uint32_t firmwareVersion = 0;
    std::u16string productText;
    std::u16string interfaceText;
};

// An image of `size` bytes (at least the header) that boots into `persona`.
std::vector<std::uint8_t> SimFirmwareImage(const SimPersona& persona, std::size_t size);
std::optional<SimPersona> ParseSimFirmware(std::span<const std::uint8_t> image);

// Faults the DFU side can be told to show.
struct SimDfuFaults {
    int errorAtBlock = -1;           // the download of this block ends in dfuERROR (errWRITE)
    int badStatusAtBlock = -1;       // the status after this block reports errUNKNOWN
    std::uint32_t pollTimeout = 0;   // bwPollTimeout of every status answer
    int failRequests = 0;            // so many of the next requests fail outright
    int failRequestAtBlock = -1;     // the download request of this block fails outright
    std::uint8_t manifestState = 0;  // when set, the state reported after the end block
    int manifestSyncPolls = 0;       // status polls that still answer MANIFEST-SYNC
    // A slow phone: every download request takes so many milliseconds of real time
    // (not the library's clock, which may skip), outside the world's lock.
    std::uint32_t downloadDelay = 0;
};

// A speakerphone of the maker: its run-time face (audio and HID interfaces) and its
// download-mode face (one DFU interface, product 0xFFFE), with the controller's
// registers and firmware version behind the HID reports.
struct SimSpeakerphone {
    std::uint16_t product = 0x0003;
    std::uint16_t bcdDevice = 0x0106;
    std::u16string productText = u"Talvo 60";
    std::u16string interfaceText = u"Talvo Audio";
    std::u16string manufacturer = u"Vantorel";
    std::uint32_t firmwareVersion = 0x106;
    std::array<std::uint8_t, 3> registers{0x12, 0x77, 0x01};
    bool runtimeDfu = false;    // older products: the DFU driver serves them in run-time mode
    bool downloadMode = false;  // starts in download mode

    std::uint16_t downloadBcd = 0x0001;
    std::u16string downloadProductText;
    std::u16string downloadInterfaceText = u"RAM";
    std::uint16_t downloadVendor = kMakerVendor;
    std::uint16_t downloadProduct = kDownloadProduct;
    // Bit 0 can download, bit 2 manifestation tolerant, bit 3 boots by itself once
    // manifested (will detach).
    std::uint8_t dfuAttributes = 0x05;
    std::uint16_t dfuTransferSize = 256;
    std::uint8_t dfuFunctionalLength = 9;  // 9, 7 or 0 (no functional descriptor)
    // Alternate settings of the download face's one interface (a memory each).
    std::uint8_t downloadAlternates = 1;
    // bcdDevice the run-time face shows after a download whose image names no
    // persona; 0 keeps it.
    std::uint16_t bcdAfterDownload = 0;
    SimDfuFaults dfuFaults;

    // HID faults: so many of the next feature reports fail; writes to this
    // register (when below 3) do not stick, so its read-back differs.
    int failFeatureReports = 0;
    int stuckRegister = -1;
    // The system error a refused report gives (a time-out, a device gone ...).
    std::uint32_t featureRefusal = 31;  // a general failure
    // When set (below 3), the refusals count only the reports about this register:
    // its select or write, and a read while it is selected; others pass. A test can
    // then refuse its own requests while the library polls other registers.
    int refusedRegister = -1;
    // When the library asks the user to replug it, the device is replugged by
    // itself a moment later (a world running a program with nobody at the desk).
    bool replugWhenAsked = false;

    SimDevice runtimeFace() const;
    SimDevice downloadFace() const;
};

}  // namespace sim::usb
