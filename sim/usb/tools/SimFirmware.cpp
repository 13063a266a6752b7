// Writes firmware for the simulated speakerphones:
//   simfirmware dfu FILE [bcd=0x0107] [product=0x0003] [name=TEXT]
//   simfirmware dfp FILE set=25 [bcd=0x0107] [product=0x0003] [name=TEXT]
// The image boots a run-time speakerphone with that bcdDevice (and product text).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/Utf.h"
#include "sim/usb/SimFirmwareFiles.h"

namespace {

// Base 0 lets the text choose its notation: 0x10 is 16, 010 is 8, 10 is 10. Empty text, trailing
// characters and values above the limit give false, but value is overwritten even then, so it
// counts only after true.
bool number(const std::string& text, unsigned long limit, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 0);
    return !text.empty() && *end == 0 && value <= limit;
}

// Returns the exit code for bad arguments, so main can return the call itself.
int usage() {
    std::fprintf(stderr,
                 "usage: simfirmware dfu|dfp FILE [set=N] [bcd=N] [product=N] [name=TEXT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string kind = argv[1];
    if (kind != "dfu" && kind != "dfp") return usage();
    unsigned long bcd = 0x0107, product = 0x0003, setId = 0;
    bool haveSet = false;
    std::u16string name;  // empty: the device keeps its own
    // A key given twice keeps its last value.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) return usage();
        // The split is at the first '=', so name=a=b gives the text a=b.
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        bool good = true;
        if (key == "bcd")
            good = number(value, 0xFFFF, bcd);
        else if (key == "product")
            good = number(value, 0xFFFF, product);
        else if (key == "set")
            good = haveSet = number(value, 0xFFFF, setId);
        else if (key == "name")
            name = platform::utf8ToUtf16(value);
        else
            good = false;
        if (!good) {
            std::fprintf(stderr, "simfirmware: bad argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    // Zero is an acceptable set number, which is why a flag and not the value tells whether it was
    // given. For dfu a set is accepted and left unused.
    if (kind == "dfp" && !haveSet) {
        std::fprintf(stderr, "simfirmware: a package needs set=N\n");
        return 2;
    }
    // The narrowing casts lose nothing, since number() held each value to 0xFFFF.
    const sim::usb::SimPersona persona{.bcdDevice = static_cast<std::uint16_t>(bcd),
                                       .productText = name};
    const auto bytes =
        kind == "dfu" ? sim::usb::SimFirmwareDfu(persona, static_cast<std::uint16_t>(bcd),
                                                 static_cast<std::uint16_t>(product))
                      : sim::usb::SimFirmwarePackage(persona, static_cast<std::uint16_t>(bcd),
                                                     static_cast<std::uint16_t>(setId), "talvo.dfu",
                                                     static_cast<std::uint16_t>(product));
    // Exit code 1 means the file could not be written, 2 that the arguments were wrong.
    if (!sim::usb::WriteSimFile(argv[2], bytes)) {
        std::fprintf(stderr, "simfirmware: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
