#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/Eventually.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/locator/TANDULocatorUSB.h"
#include "server/core/service/LogFile.h"
#include "server/core/service/ServerProcess.h"
#include "server/core/tests/HunterTestSupport.h"
#include "server/core/tests/PnpTestSupport.h"

namespace {

using platform::testing::eventually;

const std::string kQ47 = "USB\\VID_7A3C&PID_0011&REV_0100";
const std::string kQ45 = "USB\\VID_7A3C&PID_0017&REV_0100";

TEST(TANDULocatorUSB, TheProductIdOfTheHardwareIdGivesTheUnitType) {
    struct Case {
        const char* hardwareId;
        int unitType;
    };
    const Case cases[] = {
        {"USB\\VID_7A3C&PID_0011&REV_0100", 19},
        {"USB\\VID_7A3C&PID_0017&REV_0100", 20},
        {"USB\\VID_7A3C&PID_0019&REV_0100&MI_00", 21},
        {"usb\\vid_7a3c&pid_0017&rev_01ff", 20},
        {"HID\\VID_7A3C&PID_0011&REV_0100", 19},
        {"USB\\VID_7A3C&PID_0012&REV_0100", 0},
        {"USB\\VID_1234&PID_0017&REV_0100", 0},
        {"USB\\VID_0000&PID_0017&REV_0100", 0},
        {"USB\\VID_7A3C&PID_0017", 0},
        {"USB\\VID_7A3C&PID_00G7&REV_0100", 0},
        {"USBVID_7A3C&PID_0017&REV_0100", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTANDULocatorUSB::UnitTypeOfHardwareId(c.hardwareId), c.unitType) << c.hardwareId;
    }
}

// A locator whose USB hunter watches a temporary device root.
class TANDULocatorUSBTest : public ::testing::Test {
  protected:
    TANDULocatorUSBTest() {
        fixture_.settings.usb.enabled = true;
        fixture_.settings.usb.deviceRoot = root_.path();
        fixture_.settings.usb.addRetryWait = std::chrono::milliseconds(1);
    }
    ~TANDULocatorUSBTest() override { ServerProcess::SetLog(nullptr); }

    std::vector<CTANDUConnection> usbConnections() {
        std::vector<CTANDUConnection> usb;
        for (const auto& record : fixture_.locator->GetConnections()) {
            if (record.GetConnectionType() == kConnUsb) usb.push_back(record);
        }
        return usb;
    }
    std::optional<CTANDUConnection> listed(const std::string& path) {
        for (const auto& record : usbConnections()) {
            if (record.GetConnectionString() == path) return record;
        }
        return std::nullopt;
    }
    bool waitForCount(std::size_t count) {
        return eventually([&] { return usbConnections().size() == count; });
    }
    CTANDULocatorUSB& hunter() { return *fixture_.locator->GetUsbHunter(); }

    pnp_test::TemporaryDeviceRoot root_;
    hunter_test::HunterFixture fixture_;
};

TEST_F(TANDULocatorUSBTest, UnitsPresentOrArrivingAreListedAndLeaveWhenUnplugged) {
    const auto q45 = root_.publish("Usb-Q45", kQ45, false);
    root_.publish("usb-other", "USB\\VID_7A3C&PID_0012&REV_0100", false);
    fixture_.start();
    ASSERT_NE(fixture_.locator->GetUsbHunter(), nullptr);
    // The units present are listed by the start itself.
    ASSERT_EQ(usbConnections().size(), 1u);
    const auto q47 = root_.publish("usb-q47", kQ47, false);
    ASSERT_TRUE(waitForCount(2));

    const auto first = listed(q45);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->GetDeviceType(), 20u);
    // The device's id is the port: the class saw "usb-other" second.
    EXPECT_EQ(first->GetPort(), 0u);
    const auto second = listed(q47);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->GetDeviceType(), 19u);
    EXPECT_EQ(second->GetPort(), 2u);

    // Stopping the hunters leaves USB discovery on.
    fixture_.locator->Stop();
    root_.unplug(q45);
    ASSERT_TRUE(waitForCount(1));
    EXPECT_TRUE(listed(q47).has_value());
    // A device that was never listed goes without a trace.
    root_.unplug(root_.classFolder() + "/usb-other");
    root_.unplug(q47);
    ASSERT_TRUE(waitForCount(0));
    EXPECT_EQ(hunter().GetPresentCount(), 0);
}

TEST_F(TANDULocatorUSBTest, UnitTypesOutsideTheMaskAreIgnored) {
    fixture_.settings.acceptsDeviceType = [](int type) { return type == 20; };
    root_.publish("usb-q47", kQ47, false);
    const auto q45 = root_.publish("usb-q45", kQ45, false);
    fixture_.start();
    ASSERT_EQ(usbConnections().size(), 1u);
    EXPECT_TRUE(listed(q45).has_value());
}

TEST_F(TANDULocatorUSBTest, AUnitUnpluggedWhileInUseIsRelinkedWhenItComesBack) {
    const std::string folder = fixture_.folder().string();
    ServerProcess::SetLog(std::make_shared<CLogFile>(folder, "USBTEST"));
    const auto q45 = root_.publish("usb-q45", kQ45, false);
    fixture_.start();
    ASSERT_EQ(usbConnections().size(), 1u);
    fixture_.locator->MarkInUse(q45);

    // The listing stays while a unit object uses it; the hunter forgets its record.
    root_.unplug(q45);
    ASSERT_TRUE(eventually([&] { return !hunter().HasRecord(0); }));
    EXPECT_TRUE(listed(q45).has_value());

    // Back while still in use: the locator refuses the new listing five times, the log
    // says so, and the record is kept for the listing that is there.
    root_.publish("usb-q45", kQ45, false);
    ASSERT_TRUE(eventually([&] { return hunter().HasRecord(0); }));
    std::ifstream log(folder + "/USBTEST.LOG", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(log)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written, CLogFile::FormatRecord("Could not add USB connection " + q45 +
                                              " to the locator list."));
    EXPECT_EQ(usbConnections().size(), 1u);

    // Once the unit object lets go, the listing of the device that came back stays, and
    // the next unplug takes it away.
    fixture_.locator->ReleaseInUse(q45);
    EXPECT_TRUE(listed(q45).has_value());
    root_.unplug(q45);
    ASSERT_TRUE(waitForCount(0));
}

TEST_F(TANDULocatorUSBTest, AUnitUnpluggedWhileInUseLeavesWhenItsUseEnds) {
    const auto q45 = root_.publish("usb-q45", kQ45, false);
    const auto q47 = root_.publish("usb-q47", kQ47, false);
    fixture_.start();
    std::atomic<int> announcements{0};
    fixture_.locator->SetAnnouncer([&] { ++announcements; });
    ASSERT_EQ(usbConnections().size(), 2u);
    fixture_.locator->MarkInUse(q45);

    // A unit object still holds the connection when the device goes, and closes only
    // afterwards: its release is the last the locator hears of the device.
    root_.unplug(q45);
    ASSERT_TRUE(eventually([&] { return !hunter().HasRecord(0); }));
    ASSERT_TRUE(listed(q45).has_value());
    const int before = announcements;
    fixture_.locator->ReleaseInUse(q45);
    EXPECT_FALSE(listed(q45).has_value());
    EXPECT_TRUE(listed(q47).has_value());
    EXPECT_EQ(fixture_.locator->GetCount(), 1u);
    EXPECT_GT(announcements, before);

    // Plugged in again, the unit is listed anew.
    root_.publish("usb-q45", kQ45, false);
    ASSERT_TRUE(waitForCount(2));
    EXPECT_FALSE(listed(q45)->IsInUse());
}

}  // namespace
