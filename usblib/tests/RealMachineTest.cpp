// The library on the real machine (udev, sysfs, hidraw, libusb) under umockdev, with
// the simulated phone models answering for the devices.
#include <gtest/gtest.h>

#include "platform/testing/Eventually.h"
#include "sim/usb/SimDevice.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/system/UsbHost.h"
#include "usblib/system/linux/RealMachine.h"
#include "usblib/tests/RealPhoneBed.h"
#include "usblib/tests/SpeakerphoneTestSupport.h"

namespace tas {
namespace {

using platform::testing::eventually;
using sim::usb::SimFirmwareImage;
using sim::usb::SimPersona;
using sim::usb::SimSpeakerphone;
using namespace std::chrono_literals;

const std::string kRoot = "HCD_#0001.Root_#0001";
const std::string kPhone = kRoot + ".PORT_#0003.Port_#0002";
const std::string kStarted = "status FF000000 Firmware upgrade started...";
const std::string kSetting = "status FF000000 Setting programming mode...";
const std::string kProgramming = "status FF000000 Programming...";
const std::string kCompleted = "status FF000000 Programming step completed";
const std::string kFailed = "status FF000000 Programming failed";
const std::string kWaiting = "status FF000000 Waiting for device to become ready...";
const std::string kSucceeded = "status 00000000 0x00000001";
const std::string kNotDone = "status 00000000 0x00000000";

class RealMachineTest : public ::testing::Test {
  protected:
    ~RealMachineTest() override {
        library.reset();
        machine.reset();
    }
    void start() {
        machine = std::make_unique<sys::linux_host::RealMachine>();
        library = std::make_unique<CTas1020DeviceClass>(sys::UsbHost::current());
        library->Register(recorder.callbacks(), false);
    }
    // Arrivals and removals cross udev's socket and the monitor's thread.
    bool heard(const std::string& prefix, std::size_t count = 1) {
        return eventually([&] { return recorder.lines(prefix).size() >= count; }, 10s);
    }
    std::vector<std::string> texts() {
        std::vector<std::string> picked;
        for (const std::string& line : recorder.lines())
            if (line.rfind("status FF", 0) == 0 || line.rfind("status 00000000", 0) == 0)
                picked.push_back(line);
        return picked;
    }

    usblib_test::Testbed bed;  // first: it sets the environment the rest reads
    usblib_test::RealPhoneBed phones{bed};
    usblib_test::JumpClock clock;
    platform::ScopedClock scopedClock{clock};
    usblib_test::OwnSystemBinding binding;
    TempFolder folder;
    usblib_test::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", folder.path()};
    ScopedTemporaryFolder temporary{folder.path()};
    usblib_test::RecordingWindowSystem windows;
    sys::ScopedWindowSystem scopedWindows{windows};
    std::unique_ptr<sys::linux_host::RealMachine> machine;
    usblib_test::Recorder recorder;
    std::unique_ptr<CTas1020DeviceClass> library;
};

TEST_F(RealMachineTest, APluggedPhoneIsReportedWithTheExactArrivalText) {
    phones.plug(2, SimSpeakerphone{});
    start();
    const std::string hid =
        "\\\\?\\HID#VID_7A3C&PID_0003&MI_03#0003:7A3C:0003.0000#"
        "{4D1E55B2-F16F-11CF-88CB-001111000030}";
    EXPECT_EQ(recorder.lines("arrival"),
              std::vector<std::string>{"arrival " + kPhone + " " + kPhone + "," + hid +
                                       ",0x0409,16,Talvo 60,0x006A;"});
    // The settings the arrival reports come from the registers behind hidraw.
    EXPECT_EQ(recorder.lines("value"),
              (std::vector<std::string>{"value 0 2", "value 1 7", "value 2 7", "value 7 0",
                                        "value 8 0"}));

    // A phone plugged later arrives through udev's monitor; its unplugging is heard.
    recorder.clear();
    phones.plug(4, SimSpeakerphone{.productText = u"Talvo 80"});
    ASSERT_TRUE(heard("value 8"));
    EXPECT_TRUE(
        recorder.lines("arrival")[0].starts_with("arrival " + kRoot + ".PORT_#0003.Port_#0004 "));
    EXPECT_TRUE(recorder.lines("arrival")[0].ends_with(",0x0409,16,Talvo 80,0x006A;"));
    EXPECT_EQ(recorder.lines("arrival").size(), 1u);
    EXPECT_TRUE(recorder.lines("removal").empty());
    phones.unplug(4);
    ASSERT_TRUE(heard("removal"));
    EXPECT_EQ(recorder.lines("removal"),
              std::vector<std::string>{"removal " + kRoot + ".PORT_#0003.Port_#0004 " +
                                       "\\\\?\\HID#VID_7A3C&PID_0003&MI_03#0003:7A3C:0003.0001#"
                                       "{4D1E55B2-F16F-11CF-88CB-001111000030}"});
}

}  // namespace
}  // namespace tas
