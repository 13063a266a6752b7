/*
 * Carries out the DFU driver's control codes as libusb transfers to one interface. claim() comes
 * first and takes the interface from the kernel's driver; control() then unpacks each code's input
 * and sends the matching class request, and the destructor gives everything back. A negative
 * interface number means there is none to claim: such a handle serves just the reset, which goes
 * to the whole device.
 */
#include "usblib/system/linux/DfuHandle.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sys::linux_host {
namespace {

// The DFU driver's requests (the library's I/O control codes).
constexpr std::uint32_t kDfuReset = 0x222004, kDfuDetach = 0x22200C, kDfuDownload = 0x222010,
                        kDfuUpload = 0x222014, kDfuGetStatus = 0x222018, kDfuClearStatus = 0x22201C,
                        kDfuGetState = 0x222020, kDfuAbort = 0x222024;
// Class requests to an interface, host to device and back.
constexpr std::uint8_t kClassOut = 0x21, kClassIn = 0xA1;
// A device that does not answer a control transfer in this time is taken as gone.
constexpr unsigned kTransferTimeoutMs = 5000;

std::uint32_t errorOf(int libusbResult) {
    if (libusbResult == LIBUSB_ERROR_NO_DEVICE) return kErrorDeviceNotConnected;
    if (libusbResult == LIBUSB_ERROR_INVALID_PARAM) return kErrorInvalidParameter;
    return kErrorGenFailure;
}

}  // namespace

DfuHandle::~DfuHandle() {
    // Releasing gives the interface back to the kernel's driver, if it had one.
    if (claimed_) libusb_release_interface(handle_, interface_);
    // libusb does not close a descriptor it was handed, so `fd_` is closed here, after the libusb
    // handle that still uses it.
    libusb_close(handle_);
    ::close(fd_);
}

int DfuHandle::claim() {
    if (interface_ < 0) return 0;
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    const int result = libusb_claim_interface(handle_, interface_);
    claimed_ = result == LIBUSB_SUCCESS;
    switch (result) {
        case LIBUSB_SUCCESS:
            return 0;
        case LIBUSB_ERROR_BUSY:
            return EBUSY;
        case LIBUSB_ERROR_ACCESS:
            return EACCES;
        case LIBUSB_ERROR_NO_DEVICE:
            return ENODEV;
        case LIBUSB_ERROR_NOT_FOUND:
            return ENOENT;
        default:
            return EIO;
    }
}

std::uint32_t DfuHandle::control(std::uint32_t code, std::span<const std::uint8_t> input,
                                 std::vector<std::uint8_t>& output, std::size_t capacity) {
    output.clear();
    if (code == kDfuReset) {
        // The interface is let go before the reset and not claimed again; clearing the flag keeps
        // the destructor from releasing it twice.
        if (claimed_) libusb_release_interface(handle_, interface_);
        claimed_ = false;
        const int result = libusb_reset_device(handle_);
        // A device that comes back as another one (its DFU face) is not found again.
        return result == LIBUSB_SUCCESS || result == LIBUSB_ERROR_NOT_FOUND ||
                       result == LIBUSB_ERROR_NO_DEVICE
                   ? kErrorSuccess
                   : errorOf(result);
    }
    if (interface_ < 0) return kErrorInvalidFunction;
    const auto index = static_cast<std::uint16_t>(interface_);
    auto out = [&](std::uint8_t request, std::uint16_t value, const std::uint8_t* data,
                   std::size_t length) {
        const int result = libusb_control_transfer(
            handle_, kClassOut, request, value, index, const_cast<std::uint8_t*>(data),
            static_cast<std::uint16_t>(length), kTransferTimeoutMs);
        return result < 0 ? errorOf(result) : kErrorSuccess;
    };
    auto in = [&](std::uint8_t request, std::uint16_t value, std::size_t length) {
        // The caller's capacity bounds what is asked for, and the resize below cuts the buffer to
        // what came. `output` stays empty on failure.
        std::vector<std::uint8_t> buffer(std::min(length, capacity));
        const int result = libusb_control_transfer(
            handle_, kClassIn, request, value, index, buffer.data(),
            static_cast<std::uint16_t>(buffer.size()), kTransferTimeoutMs);
        if (result < 0) return errorOf(result);
        buffer.resize(static_cast<std::size_t>(result));
        output = std::move(buffer);
        return kErrorSuccess;
    };
    switch (code) {
        case kDfuDetach: {
            // Little-endian, with missing bytes as zero: E8 03 00 00 gives 1000. The request's
            // value field has 16 bits, so a larger timeout is sent as 65535.
            std::uint32_t timeout = 0;
            for (std::size_t i = 0; i < 4 && i < input.size(); ++i)
                timeout |= std::uint32_t(input[i]) << (8 * i);
            return out(0, static_cast<std::uint16_t>(std::min<std::uint32_t>(timeout, 0xFFFF)),
                       nullptr, 0);
        }
        case kDfuDownload: {
            // Four header bytes come before the data: block number and length, both little-endian.
            // With 02 00 40 00 it is block 2 of 64 bytes, and the input must hold at least 68.
            if (input.size() < 4) return kErrorInvalidParameter;
            const auto block = static_cast<std::uint16_t>(input[0] | input[1] << 8);
            const std::size_t length = static_cast<std::size_t>(input[2] | input[3] << 8);
            if (input.size() < 4 + length) return kErrorInvalidParameter;
            return out(1, block, input.data() + 4, length);
        }
        case kDfuUpload: {
            // The same header as for a download, but without data: the length is how much to read.
            if (input.size() < 4) return kErrorInvalidParameter;
            const auto block = static_cast<std::uint16_t>(input[0] | input[1] << 8);
            return in(2, block, static_cast<std::size_t>(input[2] | input[3] << 8));
        }
        case kDfuGetStatus:
            // The DFU standard's status answer has six bytes, the state answer below one.
            return in(3, 0, 6);
        case kDfuClearStatus:
            return out(4, 0, nullptr, 0);
        case kDfuGetState:
            return in(5, 0, 1);
        case kDfuAbort:
            return out(6, 0, nullptr, 0);
        default:
            return kErrorInvalidFunction;
    }
}

}  // namespace sys::linux_host
