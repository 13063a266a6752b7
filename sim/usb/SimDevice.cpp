/*
 * Builds the byte-level data of simulated USB devices: the run-time and download faces of a
 * speakerphone, the standard descriptors of a device, and firmware images that carry a persona. A
 * face is a plain SimDevice computed anew from the speakerphone's fields, and the descriptor
 * functions turn such a value into wire bytes without changing it. The image writer and the parser
 * must agree on one header layout, since the phone model boots by parsing the data it was sent.
 * Multi-byte numbers are little-endian in both.
 */
#include "sim/usb/SimDevice.h"

#include <algorithm>
#include <utility>

#include "platform/text/Utf.h"

namespace sim::usb {

namespace {

// The DFU interface: protocol 1 beside the run-time interfaces, 2 in download mode.
SimInterface dfuInterface(std::uint8_t protocol, std::u16string text, std::uint8_t attributes,
                          std::uint16_t transferSize, std::uint8_t functionalLength) {
    return {.interfaceClass = 0xFE,
            .subclass = 0x01,
            .protocol = protocol,
            .text = std::move(text),
            .dfu = true,
            .dfuAttributes = attributes,
            .dfuTransferSize = transferSize,
            .dfuFunctionalLength = functionalLength};
}

// Listed byte by byte so that no terminating zero is added: sizeof is 6, and the parser counts its
// offsets from that.
constexpr char kMagic[] = {'S', 'I', 'M', 'F', 'W', 1};

void putText(std::vector<std::uint8_t>& out, const std::u16string& text) {
    std::string utf8 = platform::utf16ToUtf8(text);
    // The length has to fit the single byte in front of the text, so the UTF-8 form is cut at 255
    // bytes.
    if (utf8.size() > 255) utf8.resize(255);
    out.push_back(static_cast<std::uint8_t>(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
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
    // The position in this list is the interface number: HID is 3, and the optional DFU interface
    // is appended as 4, so the others keep their numbers.
    device.interfaces = {control, speaker, mic, hid};
    if (runtimeDfu)
        device.interfaces.push_back(
            dfuInterface(0x01, {}, dfuAttributes, dfuTransferSize, dfuFunctionalLength));
    return device;
}

SimDevice SimSpeakerphone::downloadFace() const {
    SimInterface dfu =
        dfuInterface(0x02, downloadInterfaceText, dfuAttributes, dfuTransferSize, dfuFunctionalLength);
    dfu.alternates = downloadAlternates;
    return {.vendor = downloadVendor,
            .product = downloadProduct,
            .bcdDevice = downloadBcd,
            .manufacturer = manufacturer,
            .productText = downloadProductText,
            .description = u"DFU Device",
            .interfaces = {dfu}};
}

std::vector<std::uint8_t> SimFirmwareImage(const SimPersona& persona, std::size_t size) {
    std::vector<std::uint8_t> image(std::begin(kMagic), std::end(kMagic));
    image.push_back(persona.runtime ? 1 : 0);
    for (std::uint32_t value : {std::uint32_t(persona.product), std::uint32_t(persona.bcdDevice)}) {
        image.push_back(static_cast<std::uint8_t>(value));
        image.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    for (int i = 0; i < 4; ++i)
        image.push_back(static_cast<std::uint8_t>(persona.firmwareVersion >> (8 * i)));
    putText(image, persona.productText);
    putText(image, persona.interfaceText);
    // The filler follows from the offset: byte 30 is 30 * 13 + 7 = 397, stored as 0x8D. When size
    // is below the header length the loop does not run and the whole header is still returned.
    for (std::size_t i = image.size(); i < size; ++i)
        image.push_back(static_cast<std::uint8_t>(i * 13 + 7));
    return image;
}

std::optional<SimPersona> ParseSimFirmware(std::span<const std::uint8_t> image) {
    std::size_t at = sizeof kMagic;
    // The fixed fields take 9 bytes after the 6 of the magic: flag 1, product 2, bcdDevice 2,
    // version 4. Testing for all 15 here lets the reads up to the texts go without checks of their
    // own.
    if (image.size() < at + 9 || !std::equal(std::begin(kMagic), std::end(kMagic), image.begin()))
        return std::nullopt;
    SimPersona persona;
    persona.runtime = image[at++] != 0;
    persona.product = static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
    persona.bcdDevice = static_cast<std::uint16_t>(image[at + 2] | image[at + 3] << 8);
    at += 4;
    persona.firmwareVersion = image[at] | std::uint32_t(image[at + 1]) << 8 |
                              std::uint32_t(image[at + 2]) << 16 |
                              std::uint32_t(image[at + 3]) << 24;
    at += 4;
    for (std::u16string* text : {&persona.productText, &persona.interfaceText}) {
        // Checks that the length byte exists, then the text it announces: at offset 15 a length of
        // 8 needs an image of at least 24 bytes. Whatever follows the second text is ignored.
        if (at >= image.size() || at + 1 + image[at] > image.size()) return std::nullopt;
        std::string_view utf8(reinterpret_cast<const char*>(image.data() + at + 1), image[at]);
        *text = platform::utf8ToUtf16(utf8);
        at += 1 + image[at];
    }
    return persona;
}

namespace {

void append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

std::array<std::uint8_t, 18> DeviceDescriptorOf(const SimDevice& device) {
    std::vector<std::uint8_t> d{18, 1};
    append16(d, 0x0200);
    d.insert(d.end(), {device.deviceClass, 0, 0, 64});
    append16(d, device.vendor);
    append16(d, device.product);
    append16(d, device.bcdDevice);
    d.push_back(device.manufacturer.empty() ? 0 : kManufacturerIndex);
    d.push_back(device.productText.empty() ? 0 : kProductIndex);
    d.push_back(device.serial.empty() ? 0 : kSerialIndex);
    d.push_back(1);
    // The fields appended above add up to exactly 18 bytes, which the copy relies on; one more
    // would write past the array.
    std::array<std::uint8_t, 18> result{};
    std::copy(d.begin(), d.end(), result.begin());
    return result;
}

std::vector<std::uint8_t> ConfigurationDescriptorOf(const SimDevice& device) {
    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i < device.interfaces.size(); ++i) {
        const SimInterface& in = device.interfaces[i];
        // An alternates value of 0 still yields one descriptor. The HID and DFU descriptors follow
        // once, after the last alternate.
        for (std::uint8_t alternate = 0; alternate < std::max<std::uint8_t>(in.alternates, 1);
             ++alternate)
            body.insert(body.end(),
                        {9, 4, static_cast<std::uint8_t>(i), alternate, 0, in.interfaceClass,
                         in.subclass, in.protocol,
                         static_cast<std::uint8_t>(in.text.empty() ? 0 : kFirstInterfaceIndex + i)});
        if (in.hid) body.insert(body.end(), {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0x40, 0});
        if (in.dfu && in.dfuFunctionalLength >= 7) {
            // The 9-byte form ends with bcdDFUVersion; DFU 1.0 devices stop before it.
            body.insert(body.end(), {in.dfuFunctionalLength, 0x21, in.dfuAttributes, 0xFF, 0x00});
            append16(body, in.dfuTransferSize);
            if (in.dfuFunctionalLength >= 9) append16(body, 0x0100);
        }
    }
    std::vector<std::uint8_t> d{9, 2};
    // The total includes this 9-byte header: a run-time face without DFU has four interfaces and a
    // HID descriptor, 5 * 9 = 45, so 54 is sent.
    append16(d, static_cast<std::uint16_t>(9 + body.size()));
    d.insert(d.end(),
             {static_cast<std::uint8_t>(device.interfaces.size()), 1,
              static_cast<std::uint8_t>(device.configurationText.empty() ? 0 : kConfigurationIndex),
              0x80, 50});
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

}  // namespace sim::usb
