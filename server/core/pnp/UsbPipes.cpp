/*
 * Picks one interface's endpoint pair out of raw USB descriptors in a single pass. The descriptors
 * lie flat, an endpoint belonging to the interface before it and that to the configuration before
 * it, so two flags carry the position along.
 */
#include "server/core/pnp/UsbPipes.h"

#include "platform/udev/UsbDescriptorWalker.h"

namespace PnpDevice {

namespace {

constexpr std::uint8_t kConfigurationType = platform::udev::UsbDescriptorWalker::kConfiguration;
constexpr std::uint8_t kInterfaceType = platform::udev::UsbDescriptorWalker::kInterface;
constexpr std::uint8_t kEndpointType = platform::udev::UsbDescriptorWalker::kEndpoint;
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTransferTypeMask = 3;
constexpr std::uint8_t kBulk = 2;
constexpr std::uint8_t kInterrupt = 3;

}  // namespace

std::optional<UsbPipes> UsbPipes::Find(std::span<const std::uint8_t> descriptors,
                                       int interfaceNumber, int configuration) {
    UsbPipes pipes;
    pipes.interfaceNumber = interfaceNumber;
    bool inInterface = false;
    bool inConfiguration = false;
    int configurations = 0;
    platform::udev::UsbDescriptorWalker walk(descriptors);
    while (const auto descriptor = walk.next()) {
        const std::size_t length = descriptor->bytes.size();
        const std::uint8_t type = descriptor->type;
        const auto* d = descriptor->bytes.data();
        if (type == kConfigurationType) {
            // The active one is whole once the next begins.
            if (inConfiguration) break;
            ++configurations;
            // For `configuration` 2, one whose value byte holds 1 is passed over; for 0 only the
            // first counts.
            inConfiguration =
                configuration == 0 ? configurations == 1 : length >= 6 && d[5] == configuration;
            inInterface = false;
        } else if (type == kInterfaceType && length >= 9) {
            // Another alternate setting clears the flag, so its endpoints are not taken.
            inInterface = inConfiguration && d[2] == interfaceNumber && d[3] == 0;
        } else if (type == kEndpointType && length >= 7 && inInterface) {
            const std::uint8_t address = d[2];
            const std::uint8_t kind = d[3] & kTransferTypeMask;
            if (kind == kBulk || kind == kInterrupt) {
                if ((address & kDirectionIn) != 0) {
                    if (pipes.in == 0) {
                        pipes.in = address;
                        // The size is little-endian in the low 11 bits: bytes 0x00 and 0x0A give
                        // 512, the bits above being masked off.
                        pipes.inPacketBytes = static_cast<std::uint16_t>(d[4] | (d[5] & 0x07) << 8);
                    }
                } else if (pipes.out == 0) {
                    pipes.out = address;
                }
            }
        }
    }
    // Zero can stand for "not found" because endpoint 0 is the control endpoint, which has no
    // endpoint descriptor.
    if (pipes.in == 0 || pipes.out == 0) return std::nullopt;
    return pipes;
}

}  // namespace PnpDevice
