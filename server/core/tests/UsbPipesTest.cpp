#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "server/core/pnp/DeviceRoot.h"
#include "server/core/pnp/UdevMachine.h"
#include "server/core/pnp/UsbPipes.h"

namespace {

using PnpDevice::UsbPipes;
using Bytes = std::vector<std::uint8_t>;

Bytes deviceDescriptor() {
    return {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x3C, 0x7A, 0x17, 0x00, 0x00, 0x01, 1, 2, 3, 1};
}
Bytes configuration(std::uint8_t interfaces, std::uint8_t value = 1) {
    // wTotalLength is not relied on: the walk goes by each descriptor's own length.
    return {9, 2, 0, 0, interfaces, value, 0, 0x80, 50};
}
Bytes interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t endpoints,
                std::uint8_t interfaceClass) {
    return {9, 4, number, alternate, endpoints, interfaceClass, 0, 0, 0};
}
Bytes endpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t packetBytes) {
    return {7,
            5,
            address,
            attributes,
            static_cast<std::uint8_t>(packetBytes & 0xFF),
            static_cast<std::uint8_t>(packetBytes >> 8),
            1};
}
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(UsbPipesTest, TheInterfacesFirstOutAndInEndpointsCarryTheStream) {
    struct Case {
        const char* name;
        Bytes descriptors;
        int interfaceNumber;
        std::optional<UsbPipes> expected;
        int active = 0;  // the device's active configuration; 0: it does not say
    };
    // A vendor-specific first configuration, so the kernel makes the second one active.
    const Bytes twoConfigurations =
        joined({deviceDescriptor(), configuration(1, 1), interface(0, 0, 2, 0xFF),
                endpoint(0x01, 0x02, 64), endpoint(0x82, 0x02, 64), configuration(1, 2),
                interface(0, 0, 2, 0xFF), endpoint(0x03, 0x02, 64), endpoint(0x84, 0x02, 32)});
    // An audio device's shape: audio control and streaming interfaces, then the vendor
    // interface with a bulk OUT and an interrupt IN of 16 bytes.
    const Bytes unit =
        joined({deviceDescriptor(), configuration(3), interface(0, 0, 0, 1), interface(1, 0, 1, 1),
                endpoint(0x81, 0x05, 192), interface(2, 0, 2, 0xFF), endpoint(0x02, 0x02, 64),
                endpoint(0x83, 0x03, 16)});
    const Case cases[] = {
        {"the vendor interface", unit, 2, UsbPipes{2, 0x02, 0x83, 16}},
        // Its only endpoint is an isochronous IN: no stream can be carried.
        {"an audio streaming interface", unit, 1, std::nullopt},
        {"an interface the device lacks", unit, 7, std::nullopt},
        {"endpoints of another alternate setting do not count",
         joined({deviceDescriptor(), configuration(1), interface(0, 0, 0, 0xFF),
                 interface(0, 1, 2, 0xFF), endpoint(0x01, 0x02, 64), endpoint(0x82, 0x02, 64)}),
         0, std::nullopt},
        {"only the first configuration counts",
         joined({deviceDescriptor(), configuration(1), interface(0, 0, 0, 0xFF), configuration(1),
                 interface(0, 0, 2, 0xFF), endpoint(0x01, 0x02, 64), endpoint(0x82, 0x02, 64)}),
         0, std::nullopt},
        // The high bits of wMaxPacketSize count extra transactions, not bytes.
        {"a high-bandwidth size keeps its 11 bits",
         joined({deviceDescriptor(), configuration(1), interface(0, 0, 2, 0xFF),
                 endpoint(0x01, 0x02, 512), endpoint(0x82, 0x03, 0x1000 | 16)}),
         0, UsbPipes{0, 0x01, 0x82, 16}},
        // A descriptor whose length runs past the end, or is 0, ends the walk without
        // reading past the bytes given.
        {"cut short inside the IN endpoint", Bytes(unit.begin(), unit.end() - 3), 2, std::nullopt},
        {"a zero length",
         joined({deviceDescriptor(),
                 configuration(1),
                 {0, 4},
                 interface(0, 0, 2, 0xFF),
                 endpoint(0x01, 0x02, 64),
                 endpoint(0x82, 0x02, 64)}),
         0, std::nullopt},
        {"no descriptors", {}, 0, std::nullopt},
        {"the active second configuration", twoConfigurations, 0, UsbPipes{0, 0x03, 0x84, 32}, 2},
        {"the active first configuration", twoConfigurations, 0, UsbPipes{0, 0x01, 0x82, 64}, 1},
        {"an active configuration the descriptors lack", twoConfigurations, 0, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = UsbPipes::Find(c.descriptors, c.interfaceNumber, c.active);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found) continue;
        EXPECT_EQ(found->interfaceNumber, c.expected->interfaceNumber);
        EXPECT_EQ(found->out, c.expected->out);
        EXPECT_EQ(found->in, c.expected->in);
        EXPECT_EQ(found->inPacketBytes, c.expected->inPacketBytes);
    }
}

TEST(DeviceMachineChoiceTest, TheDeviceFolderWhenNamedElseUdev) {
    ::setenv("VANTOREL_DEVICE_ROOT", "/tmp/some-devices", 1);
    auto folder = PnpDevice::BackendFromEnvironment();
    const auto* root = dynamic_cast<PnpDevice::CDeviceRoot*>(folder.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Root(), "/tmp/some-devices");

    // Set but empty counts as not set.
    ::setenv("VANTOREL_DEVICE_ROOT", "", 1);
    EXPECT_NE(dynamic_cast<PnpDevice::CUdevMachine*>(PnpDevice::BackendFromEnvironment().get()),
              nullptr);
    ::unsetenv("VANTOREL_DEVICE_ROOT");
    EXPECT_NE(dynamic_cast<PnpDevice::CUdevMachine*>(PnpDevice::BackendFromEnvironment().get()),
              nullptr);
}

}  // namespace
