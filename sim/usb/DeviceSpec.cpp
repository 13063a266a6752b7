/*
 * Derives two USB descriptions from one speakerphone's settings: the composite audio device seen
 * in normal use, and the single-interface device seen during a firmware download. Both carry the
 * same vendor, manufacturer and DFU settings, while product id, release number and texts differ.
 */
#include "sim/usb/DeviceSpec.h"

namespace sim::usb {

DeviceSpec SpeakerphoneSpec::runtimeFace() const {
    DeviceSpec spec;
    spec.vendor = kMakerVendor;
    spec.product = product;
    spec.bcdDevice = bcdDevice;
    spec.manufacturer = manufacturer;
    spec.productText = productText;
    spec.description = u"USB Composite Device";
    InterfaceSpec control{.interfaceClass = 0x01, .subclass = 0x01, .text = interfaceText};
    InterfaceSpec speaker{.interfaceClass = 0x01, .subclass = 0x02};
    InterfaceSpec mic{.interfaceClass = 0x01, .subclass = 0x02};
    InterfaceSpec hid{.interfaceClass = 0x03, .hid = true};
    // The DFU interface is appended after these four, so their positions are the same with or
    // without it.
    spec.interfaces = {control, speaker, mic, hid};
    // Without `runtimeDfu` this face offers no DFU interface, though downloadFace() still does.
    if (runtimeDfu) {
        spec.interfaces.push_back({.interfaceClass = 0xFE,
                                   .subclass = 0x01,
                                   .protocol = 0x01,
                                   .dfu = true,
                                   .dfuAttributes = dfuAttributes,
                                   .dfuTransferSize = dfuTransferSize});
    }
    return spec;
}

DeviceSpec SpeakerphoneSpec::downloadFace() const {
    DeviceSpec spec;
    spec.vendor = kMakerVendor;
    spec.product = kDownloadProduct;
    spec.bcdDevice = downloadBcd;
    spec.manufacturer = manufacturer;
    spec.productText = downloadProductText;
    spec.description = u"DFU Device";
    // Protocol 2 marks DFU mode itself; the run-time interface above uses 1.
    spec.interfaces = {{.interfaceClass = 0xFE,
                        .subclass = 0x01,
                        .protocol = 0x02,
                        .text = downloadInterfaceText,
                        .dfu = true,
                        .dfuAttributes = dfuAttributes,
                        .dfuTransferSize = dfuTransferSize}};
    return spec;
}

}  // namespace sim::usb
