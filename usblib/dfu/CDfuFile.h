#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usblib/dfu/DfuSuffix.h"

namespace dfu {

// One DFU file: a firmware image followed by its 16-byte suffix.
class CDfuFile {
  public:
    explicit CDfuFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }
    bool HasSuffix() const { return suffix_.has_value(); }
    bool SignaturePresent() const { return signature_; }

    // Compares the file's suffix with the one expected for these values. bcdDevice is
    // never compared; the product and vendor may differ when a download-mode product
    // (0xFFF5-0xFFFE of the maker, or 0xFFFE of vendor 0xFFFF) is expected; the DFU
    // version may differ when `bcd` is not 0; the signature, length and CRC must match.
    // A file that is only a suffix, without image bytes, never passes.
    bool CheckSuffix(std::uint16_t vendor, std::uint16_t product, std::uint16_t bcd,
                     std::uint16_t dfuVersion) const;

    // The suffix's bcdDevice, when the file checks for a download-mode product.
    bool GetVersion(std::uint16_t& version) const;

    // Reads the whole file into `buffer` (suffix included) and answers the image
    // length, or 0 when the suffix does not check for `vendor` and `product`.
    std::size_t ReadImage(std::vector<std::uint8_t>& buffer, std::uint16_t vendor,
                          std::uint16_t product) const;

  private:
    std::optional<std::vector<std::uint8_t>> readContent() const;
    bool checkContent(const std::vector<std::uint8_t>& content, std::uint16_t vendor,
                      std::uint16_t product, std::uint16_t bcd, std::uint16_t dfuVersion) const;

    std::string fileName_;
    std::optional<std::array<std::uint8_t, kSuffixLength>> suffix_;
    bool signature_ = false;
};

}  // namespace dfu
