// What scripts/run updater starts: the main window over the real USB library on the
// default simulated world, with the sample device database.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <cstdlib>

#include "updater/controls/ACaptionButton.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/ALogDialog.h"
#include "updater/windows/AMainDialog.h"

namespace {

using updater::windows::AMainDialog;

// The order of lifetimes matters here: the world is chosen through the environment before the
// library loads, and the inner block destroys the window before Unload.
TEST(RunWorld, TheDefaultWorldGivesAFoundSpeakerphoneAndEveryPage) {
    ::setenv("VANTOREL_USB_WORLD", DEFAULT_WORLD, 1);
    updater::GuiThreadCaller caller;
    auto boxes = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    updater::MessagePresenter::Install(boxes);
    ADeviceManager::Load(PENDREL_LIBRARY);
    // Declared outside the block so that it outlives the window, which is given a pointer to it.
    AHardwareDatabase database(SAMPLE_DATABASE);
    {
        AMainDialog window(&database);
        // The world's device has to be current once the constructor returns, with no event
        // processing in between; the next line dereferences it.
        ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
        EXPECT_EQ(ADeviceManager::CurrentDevice()->productName, u"Talvo 60");
        // Relies on the button ids being consecutive from kDevicesButton to kAdvancedButton.
        for (int id = AMainDialog::kDevicesButton; id <= AMainDialog::kAdvancedButton; ++id)
            EXPECT_TRUE(window.Button(id)->isEnabled()) << id;
        QTreeWidget* log = window.AdvancedPage()->LogPage()->List();
        // Rows 0 and 1 are read below, so fewer would end the test; further rows are allowed.
        ASSERT_GE(log->topLevelItemCount(), 2);
        // Only the prefix is compared, which leaves the test independent of the version number.
        EXPECT_TRUE(log->topLevelItem(0)->text(1).startsWith(QStringLiteral("Software Version:")));
        EXPECT_EQ(log->topLevelItem(1)->text(1), QStringLiteral("Device Found"));
        EXPECT_TRUE(boxes->Shown().empty());
        // The sample database was read, with models in My Devices.
        EXPECT_GE(database.records().size(), 5U);
        EXPECT_FALSE(database.myDeviceTypes().empty());
    }
    ADeviceManager::Unload();
    updater::MessagePresenter::Install(nullptr);
    ::unsetenv("VANTOREL_USB_WORLD");
}

}  // namespace
