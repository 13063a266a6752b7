// Writes the source file that holds the library's generic firmware image: the
// image a speakerphone boots as the generic firmware (still a DFU device, its
// interface string the single character U+0409), followed by its DFU suffix.
#include <cstdio>
#include <fstream>

#include "sim/usb/SimDevice.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/tas/GenericImage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    const sim::usb::SimPersona persona{
        .runtime = false, .bcdDevice = tas::kGenericImageVersion, .interfaceText = u"\u0409"};
    const std::vector<std::uint8_t> image =
        sim::usb::SimFirmwareImage(persona, tas::kGenericImageSize - dfu::kSuffixLength);
    const std::vector<std::uint8_t> file =
        dfu::MakeDfuFile(image, tas::kGenericImageVersion, 0xFFFF, dfu::kMakerVendor);
    if (file.size() != tas::kGenericImageSize) {
        std::fprintf(stderr, "generic image of %zu bytes\n", file.size());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    out << "// Generated at build time by GenericImageGen; not to be edited.\n"
           "#include \"usblib/tas/GenericImage.h\"\n\n"
           "namespace tas {\nnamespace {\n\nconstexpr std::uint8_t kImage[] = {";
    for (std::size_t i = 0; i < file.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(file[i]) << ",";
    }
    out << "\n};\n\n}  // namespace\n\nstd::span<const std::uint8_t> GenericImage() {\n"
           "    return kImage;\n}\n\n}  // namespace tas\n";
    return out ? 0 : 1;
}
