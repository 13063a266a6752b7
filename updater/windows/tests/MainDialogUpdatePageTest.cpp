// The main window and its Update Firmware page on the fake USB library: the box of a
// start without a speakerphone, and the device manager's messages reaching the page.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "updater/controls/AStaticColor.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/testing/FakePendrelScript.h"
#include "updater/windows/AMainDialog.h"

namespace {

using updater::pages::AUpdateFirmwareDialog;
using updater::windows::AMainDialog;

// The same port path opens kDescription, where it is written out again, so a change to one has to
// be made in both.
constexpr char16_t kPhone[] = u"HCD_#0000.Root_#0001.Port_#0002";
// Comma-separated fields. The tests read two of them back from the page: the fourth as the unit
// name, and the last, hexadecimal 0x006A, as the decimal version 106 (6 * 16 + 10).
constexpr char16_t kDescription[] =
    u"HCD_#0000.Root_#0001.Port_#0002,\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1A2B&0&0000#{X},"
    u"0x0409,16,Talvo 60,0x006A;";
constexpr char16_t kNoDevice[] =
    u"Could not locate a device to upgrade. Please make sure you have the USB cable plugged into "
    u"the device and the PC.";

// SetUp loads the fake library and takes hold of its script, Start fills the script and builds the
// window, and a test then drives ADeviceManager and reads the page's labels and the recorded
// boxes.
class MainDialogUpdatePage : public ::testing::Test {
  protected:
    void SetUp() override {
        ADeviceManager::Load(FAKE_PENDREL);
        // RTLD_NOLOAD yields a handle only for a library that is already loaded, so Load has to
        // come first, and the script found is the one the device manager's own copy uses.
        void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
            dlsym(handle, "FakePendrelScriptOf"));
        // Gives back only the reference taken by dlopen above; the one from Load keeps the library
        // mapped, so scriptOf can still be called.
        dlclose(handle);
        ASSERT_NE(scriptOf, nullptr);
        script_ = scriptOf();
        script_->reset();
        updater::MessagePresenter::Install(boxes_);
    }
    void TearDown() override {
        // The window goes while the library is still loaded and the presenter still installed.
        window_.reset();
        ADeviceManager::Unload();
        updater::MessagePresenter::Install(nullptr);
    }
    AMainDialog& Start(bool withDevice) {
        // The arrivals have to be in the script before the window is built, because the tests
        // expect the device, or the box about its absence, as soon as the constructor returns.
        if (withDevice) script_->arrivals = {{kPhone, kDescription}};
        window_ = std::make_unique<AMainDialog>();
        return *window_;
    }
    // Needs Start first, since window_ is null until then.
    QString Text(int id) const { return window_->UpdateFirmwarePage()->Label(id)->text(); }

    updater::GuiThreadCaller caller_;
    // Belongs to the loaded library, so it is not deleted here and not used after Unload.
    updater_testing::FakePendrelScript* script_ = nullptr;
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes_ =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    std::unique_ptr<AMainDialog> window_;
};

TEST_F(MainDialogUpdatePage, StartingWithoutADeviceSaysSoOnce) {
    AMainDialog& window = Start(false);
    // Stops the test here if no box was recorded, because the next lines index the first one.
    ASSERT_EQ(boxes_->Shown().size(), 1U);
    EXPECT_EQ(boxes_->Shown()[0].caption, u"Firmware Updater");
    EXPECT_EQ(boxes_->Shown()[0].text, kNoDevice);
    EXPECT_TRUE(window.UpdateFirmwarePage()->IsShown());
    EXPECT_EQ(Text(AUpdateFirmwareDialog::kDeviceVersion), QString());
    EXPECT_EQ(Text(AUpdateFirmwareDialog::kUnitName), QString());

    // A speakerphone plugged in later fills the fields without a box.
    ADeviceManager::AddDevice(kDescription);
    EXPECT_EQ(Text(AUpdateFirmwareDialog::kDeviceVersion), QStringLiteral("106"));
    EXPECT_EQ(Text(AUpdateFirmwareDialog::kUnitName), QStringLiteral("Talvo 60"));
    window.ShowPage(AMainDialog::kMyDevices);
    window.ShowPage(AMainDialog::kUpdateFirmware);
    EXPECT_EQ(boxes_->Shown().size(), 1U);

    // Gone again, the page asks again only when it is shown.
    ADeviceManager::RemoveDevice();
    // The page was still showing when the device went, so the test leaves it first; coming back
    // then counts as showing it again.
    window.ShowPage(AMainDialog::kAdvanced);
    EXPECT_EQ(boxes_->Shown().size(), 1U);
    window.ShowPage(AMainDialog::kUpdateFirmware);
    ASSERT_EQ(boxes_->Shown().size(), 2U);
    EXPECT_EQ(boxes_->Shown()[1].text, kNoDevice);
}

TEST_F(MainDialogUpdatePage, TheDeviceManagersMessagesReachThePage) {
    Start(true);
    EXPECT_TRUE(boxes_->Shown().empty());
    EXPECT_EQ(Text(AUpdateFirmwareDialog::kDeviceVersion), QStringLiteral("106"));
    EXPECT_EQ(Text(AUpdateFirmwareDialog::kProgressText), QStringLiteral("Progress"));
    // A status message carries its text in the last field, while the result message below carries
    // its code in the third, where 2 selects the timed-out wording.
    ADeviceManager::SendMessage({updater::WM_UPDATE_STATUS, 0, 0, u"Programming..."});
    EXPECT_EQ(Text(AUpdateFirmwareDialog::kProgressText), QStringLiteral("Programming..."));
    ADeviceManager::SendMessage({updater::WM_UPDATE_RESULT, 0, 2, {}});
    EXPECT_TRUE(window_->UpdateFirmwarePage()->Label(AUpdateFirmwareDialog::kResult)->isVisible());
    EXPECT_EQ(Text(AUpdateFirmwareDialog::kResult),
              QStringLiteral("The firmware upload for Talvo 60 timed out."));
}

}  // namespace
