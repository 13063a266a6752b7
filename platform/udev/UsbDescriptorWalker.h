#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Steps through USB descriptors as a device reports them (and sysfs keeps them):
// each one starts with its length and its type. Both device machines, the server's
// and the USB library's, read descriptors only through this, so a length of 0 or 1,
// one that runs past the end, or a header cut short ends the walk instead of looping
// or reading past the bytes.
namespace platform::udev {

struct UsbDescriptor {
    std::size_t offset = 0;                // where it starts in the walked bytes
    std::uint8_t type = 0;                 // bDescriptorType
    std::span<const std::uint8_t> bytes;   // the whole descriptor, header included
};

class UsbDescriptorWalker {
  public:
    static constexpr std::uint8_t kDevice = 1, kConfiguration = 2, kInterface = 4, kEndpoint = 5;

    explicit UsbDescriptorWalker(std::span<const std::uint8_t> bytes, std::size_t start = 0)
        : bytes_(bytes), at_(start) {}

    // The next whole descriptor, or nothing at the end or at the first one that
    // cannot be; after that every call gives nothing.
    std::optional<UsbDescriptor> next() {
        if (at_ >= bytes_.size() || bytes_.size() - at_ < 2) return stop();
        const std::size_t length = bytes_[at_];
        if (length < 2 || length > bytes_.size() - at_) return stop();
        UsbDescriptor d{at_, bytes_[at_ + 1], bytes_.subspan(at_, length)};
        at_ += length;
        return d;
    }

    // Whether the walk ended on bytes that are not a whole descriptor (rather than
    // at the end of the bytes).
    bool brokenOff() const { return broken_; }

  private:
    std::optional<UsbDescriptor> stop() {
        broken_ = broken_ || at_ < bytes_.size();
        at_ = bytes_.size();
        return std::nullopt;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
    bool broken_ = false;
};

}  // namespace platform::udev
