#include "usblib/dfu/CDfuFile.h"

#include <fstream>
#include <iterator>

#include "usblib/dfu/DfuCrc.h"

namespace dfu {

CDfuFile::CDfuFile(std::string fileName) : fileName_(std::move(fileName)) {
    std::ifstream file(fileName_, std::ios::binary | std::ios::ate);
    if (!file) return;
    std::streamoff size = file.tellg();
    if (size < static_cast<std::streamoff>(kSuffixLength)) return;
    std::array<std::uint8_t, kSuffixLength> suffix{};
    file.seekg(size - static_cast<std::streamoff>(kSuffixLength));
    if (!file.read(reinterpret_cast<char*>(suffix.data()), kSuffixLength)) return;
    suffix_ = suffix;
    signature_ = suffix[8] == 'U' && suffix[9] == 'F' && suffix[10] == 'D';
}

std::optional<std::vector<std::uint8_t>> CDfuFile::readContent() const {
    std::ifstream file(fileName_, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return content;
}

bool CDfuFile::CheckSuffix(std::uint16_t vendor, std::uint16_t product, std::uint16_t bcd,
                           std::uint16_t dfuVersion) const {
    if (!suffix_) return false;
    std::optional<std::vector<std::uint8_t>> content = readContent();
    return content && checkContent(*content, vendor, product, bcd, dfuVersion);
}

bool CDfuFile::checkContent(const std::vector<std::uint8_t>& content, std::uint16_t vendor,
                            std::uint16_t product, std::uint16_t bcd,
                            std::uint16_t dfuVersion) const {
    // A suffix alone carries no image: nothing to program, so no firmware.
    if (!suffix_ || content.size() <= kSuffixLength) return false;
    // The CRC covers the file's own bytes, so allowed differences in the ids do not
    // also fail the CRC.
    std::array<std::uint8_t, kSuffixLength> expected =
        SuffixWithoutCrc(bcd, product, vendor, dfuVersion);
    PutSuffixCrc(expected,
                 DfuCrc(std::span<const std::uint8_t>(content.data(), content.size() - 4)));

    const bool anyProductAllowed =
        (vendor == kMakerVendor && product >= 0xFFF5 && product <= 0xFFFE) ||
        (vendor == 0xFFFF && product == 0xFFFE);
    // The suffix read at construction and the content now agree only if the file is
    // unchanged; compare with the content's own last bytes.
    const std::uint8_t* actual = content.data() + content.size() - kSuffixLength;
    for (std::size_t i = 2; i < kSuffixLength; ++i) {
        if (actual[i] == expected[i]) continue;
        if (i <= 5 && anyProductAllowed) continue;
        if ((i == 6 || i == 7) && bcd != 0) continue;
        return false;
    }
    return true;
}

bool CDfuFile::GetVersion(std::uint16_t& version) const {
    for (std::uint16_t product = 0xFFFE; product >= 0xFFF8; --product) {
        if (CheckSuffix(kMakerVendor, product, 0, kDfuVersion)) {
            version = static_cast<std::uint16_t>((*suffix_)[0] | (*suffix_)[1] << 8);
            return true;
        }
    }
    return false;
}

std::size_t CDfuFile::ReadImage(std::vector<std::uint8_t>& buffer, std::uint16_t vendor,
                                std::uint16_t product) const {
    // The bytes checked are the bytes handed out: a second read could find the file
    // changed, or shorter than its suffix.
    std::optional<std::vector<std::uint8_t>> content = readContent();
    buffer = content ? std::move(*content) : std::vector<std::uint8_t>();
    if (!content || !checkContent(buffer, vendor, product, 0, kDfuVersion)) return 0;
    return buffer.size() - kSuffixLength;
}

}  // namespace dfu
