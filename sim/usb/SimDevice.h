#pragma once

#include <array>
#include <cstdint>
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
    std::uint8_t dfuAttributes = 0x05;
    std::uint16_t dfuTransferSize = 256;
    // bcdDevice the run-time face shows after a successful download; 0 keeps it.
    std::uint16_t bcdAfterDownload = 0;

    SimDevice runtimeFace() const;
    SimDevice downloadFace() const;
};

}  // namespace sim::usb
