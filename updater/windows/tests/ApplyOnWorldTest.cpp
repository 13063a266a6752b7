// End to end over the real USB library and the default simulated world: a model's
// settings applied from the Devices page come back from the speakerphone on the
// Audio Settings sub-page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QListWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AImageCheckbox.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/AAudioSettingsDialog.h"
#include "updater/pages/ADevicesDialog.h"
#include "updater/windows/AMainDialog.h"

namespace {

using updater::windows::AMainDialog;

// Write and read take separate ways through the window: the Devices page sends the model's values,
// and the Advanced page later asks the device for them, so the values compared at the end have
// been through the device.
TEST(ApplyOnWorld, AppliedSettingsAreReadBackFromTheSimulatedSpeakerphone) {
    namespace fs = std::filesystem;
    // The process id keeps two runs at the same time out of each other's folder. Since ids are
    // reused, an older folder of that name is removed first.
    const fs::path folder =
        fs::temp_directory_path() / ("apply-on-world-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The device has one volume: input and output level both 9.
    std::ofstream(folder / "hardware.xml")
        << "<?xml version=\"1.0\"?>\n<HardwareList><HardwareType Name=\"Headset\">"
           "<Manufacturer Name=\"Corvell\"><Model Name=\"CH-900\" DeviceType=\"0\" "
           "ConnectionType=\"0\" LineEcho=\"true\" InputGain=\"9\" OutputGain=\"9\" "
           "VideoMode=\"false\" USBMix=\"false\" MyDevices=\"true\" CoreItem=\"false\" "
           "MicrophoneLevel=\"0\" SpeakerLevel=\"0\" UseExternalSpeaker=\"false\" "
           "MicrophoneMute=\"false\" SpeakerMute=\"false\" VantorelModes=\"0\"/>"
           "</Manufacturer></HardwareType></HardwareList>\n";

    ::setenv("VANTOREL_USB_WORLD", DEFAULT_WORLD, 1);
    updater::GuiThreadCaller caller;
    auto boxes = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    updater::MessagePresenter::Install(boxes);
    // The world's path is in the environment before the library is loaded, so it is there however
    // early the library looks for it.
    ADeviceManager::Load(PENDREL_LIBRARY);
    AHardwareDatabase database(folder / "hardware.xml");
    {
        // The inner block ends the window's life before the library is unloaded and before the
        // database it holds a pointer to is destroyed.
        AMainDialog window(&database);
        ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
        auto* audio = window.AdvancedPage()->AudioSettings();
        // The speakerphone starts elsewhere.
        ASSERT_FALSE(audio->InputValue()->text() == QStringLiteral("18") &&
                     audio->LineEchoCancellation()->CheckState() == 1);

        auto* devices =
            qobject_cast<updater::pages::ADevicesDialog*>(window.PageOf(AMainDialog::kDevices));
        ASSERT_NE(devices, nullptr);
        window.ShowPage(AMainDialog::kDevices);
        // Select from the top down, because each choice fills the next list. The file has one
        // model, so row 0 is the sole entry in all three.
        devices->TypeList()->setCurrentRow(0);
        devices->ManufacturerList()->setCurrentRow(0);
        devices->ModelList()->setCurrentRow(0);
        devices->ApplyButton()->click();
        EXPECT_TRUE(boxes->Shown().empty());

        // The sub-page reads the device when the Advanced page is shown.
        audio->InputValue()->clear();
        // With the text cleared and the box unchecked, the expected "18" and 1 below must come
        // from a new read.
        audio->LineEchoCancellation()->SetCheckState(0);
        window.ShowPage(AMainDialog::kAdvanced);
        // The page shows twice the stored level, so gain 9 reads as 18.
        EXPECT_EQ(audio->InputValue()->text(), QStringLiteral("18"));
        EXPECT_EQ(audio->OutputValue()->text(), QStringLiteral("18"));
        EXPECT_EQ(audio->LineEchoCancellation()->CheckState(), 1);
        EXPECT_EQ(audio->UsbAnalogMix()->CheckState(), 0);
        EXPECT_EQ(audio->DisableSpeaker()->CheckState(), 0);
        EXPECT_TRUE(boxes->Shown().empty());
    }
    ADeviceManager::Unload();
    updater::MessagePresenter::Install(nullptr);
    ::unsetenv("VANTOREL_USB_WORLD");
    fs::remove_all(folder);
}

}  // namespace
