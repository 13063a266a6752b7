#include "sim/usb/SimDevice.h"

namespace sim::usb {

SimDevice SimSpeakerphone::runtimeFace() const {
    SimDevice device;
    device.vendor = kMakerVendor;
    device.product = product;
    device.bcdDevice = bcdDevice;
    device.manufacturer = manufacturer;
    device.productText = productText;
    device.description = u"USB Composite Device";
    SimInterface control{.interfaceClass = 0x01, .subclass = 0x01, .text = interfaceText};
    SimInterface speaker{.interfaceClass = 0x01, .subclass = 0x02};
    SimInterface mic{.interfaceClass = 0x01, .subclass = 0x02};
    SimInterface hid{.interfaceClass = 0x03, .hid = true};
    device.interfaces = {control, speaker, mic, hid};
    if (runtimeDfu) {
        device.interfaces.push_back({.interfaceClass = 0xFE,
                                     .subclass = 0x01,
                                     .protocol = 0x01,
                                     .dfu = true,
                                     .dfuAttributes = dfuAttributes,
                                     .dfuTransferSize = dfuTransferSize});
    }
    return device;
}

SimDevice SimSpeakerphone::downloadFace() const {
    SimDevice device;
    device.vendor = kMakerVendor;
    device.product = kDownloadProduct;
    device.bcdDevice = downloadBcd;
    device.manufacturer = manufacturer;
    device.productText = downloadProductText;
    device.description = u"DFU Device";
    device.interfaces = {{.interfaceClass = 0xFE,
                          .subclass = 0x01,
                          .protocol = 0x02,
                          .text = downloadInterfaceText,
                          .dfu = true,
                          .dfuAttributes = dfuAttributes,
                          .dfuTransferSize = dfuTransferSize}};
    return device;
}

}  // namespace sim::usb
