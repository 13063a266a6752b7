#include "sim/usb/SimDevice.h"

#include <utility>

namespace sim::usb {

namespace {

// The DFU interface: protocol 1 beside the run-time interfaces, 2 in download mode.
SimInterface dfuInterface(std::uint8_t protocol, std::u16string text, std::uint8_t attributes,
                          std::uint16_t transferSize) {
    return {.interfaceClass = 0xFE,
            .subclass = 0x01,
            .protocol = protocol,
            .text = std::move(text),
            .dfu = true,
            .dfuAttributes = attributes,
            .dfuTransferSize = transferSize};
}

}  // namespace

SimDevice SimSpeakerphone::runtimeFace() const {
    SimDevice device{.vendor = kMakerVendor,
                     .product = product,
                     .bcdDevice = bcdDevice,
                     .manufacturer = manufacturer,
                     .productText = productText,
                     .description = u"USB Composite Device"};
    SimInterface control{.interfaceClass = 0x01, .subclass = 0x01, .text = interfaceText};
    SimInterface speaker{.interfaceClass = 0x01, .subclass = 0x02};
    SimInterface mic{.interfaceClass = 0x01, .subclass = 0x02};
    SimInterface hid{.interfaceClass = 0x03, .hid = true};
    device.interfaces = {control, speaker, mic, hid};
    if (runtimeDfu)
        device.interfaces.push_back(dfuInterface(0x01, {}, dfuAttributes, dfuTransferSize));
    return device;
}

SimDevice SimSpeakerphone::downloadFace() const {
    return {
        .vendor = kMakerVendor,
        .product = kDownloadProduct,
        .bcdDevice = downloadBcd,
        .manufacturer = manufacturer,
        .productText = downloadProductText,
        .description = u"DFU Device",
        .interfaces = {dfuInterface(0x02, downloadInterfaceText, dfuAttributes, dfuTransferSize)}};
}

}  // namespace sim::usb
