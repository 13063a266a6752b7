#include <gtest/gtest.h>

#include "sim/usb/SimUsbWorld.h"

namespace sim::usb {
namespace {

// The world's own behaviour, on which the library's tests stand: the controller's
// registers behind the HID feature reports, and the DFU driver's state machine.

sys::Guid guidOf(std::string_view text) {
    sys::Guid id;
    std::size_t digit = 0;
    for (char c : text) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        id.bytes[digit / 2] =
            static_cast<std::uint8_t>(digit % 2 ? id.bytes[digit / 2] | v : v << 4);
        ++digit;
    }
    return id;
}

const sys::Guid kHid = guidOf("{4D1E55B2-F16F-11CF-88CB-001111000030}");
const sys::Guid kDfu = guidOf("{9711BE20-1EC5-11D4-A9DF-00C0F05B839D}");

constexpr std::uint32_t kReset = 0x222004, kDetach = 0x22200C, kDownload = 0x222010,
                        kGetStatus = 0x222018, kClearStatus = 0x22201C, kGetState = 0x222020,
                        kAbort = 0x222024;

class WorldTest : public ::testing::Test {
  protected:
    WorldTest() { world.addHostController(4); }

    std::unique_ptr<sys::IDeviceHandle> openFirst(const sys::Guid& cls) {
        auto paths = world.presentInterfaces(cls);
        return paths.empty() ? nullptr : world.open(paths.front());
    }

    static bool setReport(sys::IDeviceHandle& hid, std::uint8_t id, std::uint32_t value) {
        std::uint8_t report[5] = {id, static_cast<std::uint8_t>(value >> 24),
                                  static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value)};
        return hid.setFeature(report);
    }
    static std::optional<std::uint32_t> getReport(sys::IDeviceHandle& hid, std::uint8_t id) {
        std::uint8_t report[5] = {id, 0, 0, 0, 0};
        if (!hid.getFeature(report)) return std::nullopt;
        return std::uint32_t(report[1]) << 24 | std::uint32_t(report[2]) << 16 |
               std::uint32_t(report[3]) << 8 | report[4];
    }

    static std::uint8_t state(sys::IDeviceHandle& dfu) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(dfu.control(kGetState, {}, out, 1), 0u);
        return out.empty() ? 0xFF : out[0];
    }
    static std::vector<std::uint8_t> status(sys::IDeviceHandle& dfu) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(dfu.control(kGetStatus, {}, out, 6), 0u);
        return out;
    }
    static std::uint32_t request(sys::IDeviceHandle& dfu, std::uint32_t code,
                                 std::vector<std::uint8_t> input = {}) {
        std::vector<std::uint8_t> out;
        return dfu.control(code, input, out, 0);
    }
    static std::vector<std::uint8_t> block(std::uint16_t number, std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> record{static_cast<std::uint8_t>(number),
                                         static_cast<std::uint8_t>(number >> 8),
                                         static_cast<std::uint8_t>(data.size()),
                                         static_cast<std::uint8_t>(data.size() >> 8)};
        record.insert(record.end(), data.begin(), data.end());
        return record;
    }

    SimUsbWorld world;
};

TEST_F(WorldTest, RegistersBehindTheFeatureReports) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.firmwareVersion = 0x10203});
    auto hid = openFirst(kHid);
    ASSERT_TRUE(hid);
    // Select register 1 and read it: address in bits 16-23, data in bits 8-15.
    ASSERT_TRUE(setReport(*hid, 4, 0x00010000));
    EXPECT_EQ(getReport(*hid, 4), 0x00017700u);
    // Write register 2; the read-back holds the new data.
    ASSERT_TRUE(setReport(*hid, 4, 0x01025A00));
    EXPECT_EQ(getReport(*hid, 4), 0x00025A00u);
    std::uint8_t registers[3] = {};
    world.withSpeakerphone({0, {1}}, [&](SimSpeakerphone& s) {
        std::copy(s.registers.begin(), s.registers.end(), registers);
    });
    EXPECT_EQ(registers[2], 0x5A);
    EXPECT_EQ(registers[0], 0x12);
    // The version query answers only after its second step.
    ASSERT_TRUE(setReport(*hid, 3, 0x01FFFFFF));
    EXPECT_EQ(getReport(*hid, 3), 0u);
    ASSERT_TRUE(setReport(*hid, 3, 0x02000000));
    EXPECT_EQ(getReport(*hid, 3), 0x10203u);
    // Unknown reports and short buffers are refused.
    EXPECT_FALSE(setReport(*hid, 9, 0));
    EXPECT_FALSE(getReport(*hid, 2));
    std::uint8_t shortReport[4] = {4, 0, 0, 0};
    EXPECT_FALSE(hid->getFeature(shortReport));
}

TEST_F(WorldTest, SwitchCommandTakesEffectAtTheNextEnumeration) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{});
    auto hid = openFirst(kHid);
    ASSERT_TRUE(hid);
    ASSERT_TRUE(setReport(*hid, 2, 0xFD000000));
    EXPECT_FALSE(world.inDownloadMode({0, {1}}));
    ASSERT_TRUE(world.replug({0, {1}}));
    EXPECT_TRUE(world.inDownloadMode({0, {1}}));
    EXPECT_FALSE(setReport(*hid, 4, 0));  // the run-time interface went with it
    EXPECT_TRUE(world.presentInterfaces(kHid).empty());
    ASSERT_EQ(world.presentInterfaces(kDfu).size(), 1u);
    EXPECT_NE(world.presentInterfaces(kDfu)[0].find("PID_FFFE"), std::string::npos);
}

TEST_F(WorldTest, RunTimeDfuDetachesIntoDownloadMode) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.runtimeDfu = true});
    auto dfu = openFirst(kDfu);
    ASSERT_TRUE(dfu);
    EXPECT_EQ(state(*dfu), 0);  // appIDLE
    EXPECT_EQ(request(*dfu, kDetach, {0, 1, 0, 0}), 0u);
    EXPECT_EQ(state(*dfu), 1);  // appDETACH
    EXPECT_EQ(request(*dfu, kReset), 0u);
    EXPECT_TRUE(world.inDownloadMode({0, {1}}));
    auto again = openFirst(kDfu);
    ASSERT_TRUE(again);
    EXPECT_EQ(state(*again), 2);  // dfuIDLE
    EXPECT_EQ(world.dfuActivity({0, {1}})->detaches, 1);
}

TEST_F(WorldTest, DownloadManifestAndBootTheNewVersion) {
    struct Case {
        std::uint8_t attributes;
        std::uint8_t manifestState;
    } cases[] = {{0x05, 7}, {0x01, 8}};  // manifestation tolerant, then not
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.attributes));
        world.unplug({0, {1}});
        world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.downloadMode = true,
                                                         .dfuAttributes = c.attributes,
                                                         .bcdAfterDownload = 0x0107});
        auto dfu = openFirst(kDfu);
        ASSERT_TRUE(dfu);
        EXPECT_EQ(state(*dfu), 2);
        ASSERT_EQ(request(*dfu, kDownload, block(0, {1, 2, 3})), 0u);
        EXPECT_EQ(status(*dfu), (std::vector<std::uint8_t>{0, 0, 0, 0, 5, 0}));
        ASSERT_EQ(request(*dfu, kDownload, block(1, {4})), 0u);
        ASSERT_EQ(request(*dfu, kDownload, block(2, {})), 0u);
        EXPECT_EQ(state(*dfu), c.manifestState);
        auto activity = world.dfuActivity({0, {1}});
        EXPECT_EQ(activity->blockNumbers, (std::vector<std::uint16_t>{0, 1, 2}));
        EXPECT_EQ(activity->image, (std::vector<std::uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(request(*dfu, kReset), 0u);
        EXPECT_FALSE(world.inDownloadMode({0, {1}}));
        std::uint16_t bcd = 0;
        world.withSpeakerphone({0, {1}}, [&](SimSpeakerphone& s) { bcd = s.bcdDevice; });
        EXPECT_EQ(bcd, 0x0107);
    }
}

TEST_F(WorldTest, AbortAndClearStatusReturnToIdle) {
    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.downloadMode = true});
    auto dfu = openFirst(kDfu);
    ASSERT_TRUE(dfu);
    request(*dfu, kDownload, block(0, {9, 9}));
    EXPECT_EQ(state(*dfu), 5);
    request(*dfu, kAbort);
    EXPECT_EQ(state(*dfu), 2);
    // A download after manifestation is out of order: dfuERROR until cleared.
    request(*dfu, kDownload, block(0, {1}));
    request(*dfu, kDownload, block(1, {}));
    request(*dfu, kDownload, block(2, {1}));
    EXPECT_EQ(status(*dfu)[0], 0x0F);
    EXPECT_EQ(state(*dfu), 10);
    request(*dfu, kClearStatus);
    EXPECT_EQ(status(*dfu), (std::vector<std::uint8_t>{0, 0, 0, 0, 2, 0}));
    // A record whose length runs past its bytes is refused by the driver.
    EXPECT_EQ(request(*dfu, kDownload, {0, 0, 9, 0, 1}), 87u);
}

}  // namespace
}  // namespace sim::usb
