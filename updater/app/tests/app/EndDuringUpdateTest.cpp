// How a run of Flashmere ends while it updates a phone that is slow but answers: one act
// of the user (a termination signal, a click on the close button) lets the download run
// to its end, the window saying so meanwhile, and the program ends after it. The
// application object runs it all: its signal handling and its main loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/testing/RunAllTests.h"
#include "sim/usb/SimFirmwareFiles.h"
#include "sim/usb/WorldFile.h"
#include "updater/app/CTalvoApp.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/pages/OpenFileChooser.h"
#include "updater/windows/AMainDialog.h"

namespace {

namespace fs = std::filesystem;
using updater::pages::AUpdateFirmwareDialog;
using updater::windows::AMainDialog;

CTalvoApp* application = nullptr;

// What the test saw of the window from the moment the user acted.
struct Seen {
    std::vector<int> bar;
    bool acted = false;
    std::vector<bool> windowShown;  // at each move of the bar after the act
    std::vector<QString> note;      // the result's place at each move after the act
    bool ended = false;             // the update's end reached the page
    QString result;
};

class EndDuringUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("end-during-update-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "run");
        fs::permissions(folder_ / "run", fs::perms::owner_all);
        // Firmware 0.50, slow: each of the twelve blocks takes a tenth of a second.
        std::ofstream(folder_ / "slow.world")
            << "controller ports=4\n"
               "speakerphone at=0.2 product=0x0003 bcd=0x0050 name=\"Talvo 60\" "
               "replug-when-asked=yes attributes=0x0D transfer-size=256 download-block-ms=100\n";
        package_ = folder_ / "talvo-60.dfp";
        ASSERT_TRUE(sim::usb::WriteSimFile(
            package_.string(), sim::usb::SimFirmwarePackage({.bcdDevice = 0x0060}, 0x0060, 60,
                                                            "talvo.dfu", 0x0003, 3000)));
        ::setenv("VANTOREL_USB_WORLD", (folder_ / "slow.world").c_str(), 1);
        // The library's fixed pauses take no time; the phone's slowness is real.
        ::setenv(sim::usb::kSkipPausesVariable, "1", 1);
        ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
        ADeviceManager::Load(PENDREL_LIBRARY);
    }
    void TearDown() override {
        updater::pages::OpenFileChooser::SetFunction(nullptr);
        ADeviceManager::Unload();
        ::unsetenv("VANTOREL_USB_WORLD");
        ::unsetenv(sim::usb::kSkipPausesVariable);
        fs::remove_all(folder_);
    }

    // Runs the program's window as the program does; once it shows the Update Firmware
    // page the package is chosen and updated, and at the first move of the bar the user
    // does `act` (and `again` at the next, when given). Returns when the program would end.
    Seen RunUpdate(const std::function<void(AMainDialog&)>& act,
                   const std::function<void(AMainDialog&)>& again = {}) {
        Seen seen;
        updater::pages::OpenFileChooser::SetFunction(
            [this](const updater::pages::OpenFileChooser::Request&) {
                return QString::fromStdString(package_.string());
            });
        QTimer start;
        start.setInterval(10);
        QObject::connect(&start, &QTimer::timeout, [&] {
            AMainDialog* window = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* main = qobject_cast<AMainDialog*>(widget)) window = main;
            if (window == nullptr || !window->UpdateFirmwarePage()->IsShown()) return;
            start.stop();
            AUpdateFirmwareDialog* page = window->UpdateFirmwarePage();
            page->SelectFileButton()->click();
            QObject::connect(
                page->ProgressBar(), &QProgressBar::valueChanged, window,
                [&seen, &act, &again, window, page](int value) {
                    seen.bar.push_back(value);
                    if (seen.acted) {
                        seen.windowShown.push_back(window->isVisible());
                        seen.note.push_back(page->Label(AUpdateFirmwareDialog::kResult)->text());
                        if (again && seen.windowShown.size() == 1) again(*window);
                    } else if (value > 0 && value < 100) {
                        seen.acted = true;
                        act(*window);
                    }
                });
            QObject::connect(page, &AUpdateFirmwareDialog::UpdateEnded, window, [&seen, page] {
                seen.ended = true;
                seen.result = page->Label(AUpdateFirmwareDialog::kResult)->text();
            });
            page->UpdateButton()->click();
        });
        start.start();
        AHardwareDatabase database((folder_ / "hardware.xml").string());
        application->InitInstance(&database);
        return seen;
    }

    // The firmware the phone boots now, as the library reports it afresh (once it is
    // back: it may still be restarting into the new firmware).
    static std::uint16_t PhoneVersion() {
        updater::GuiThreadCaller::Open();
        ADeviceManager::RemoveDevice();
        ADeviceManager::Register();
        QElapsedTimer waited;
        waited.start();
        while (ADeviceManager::CurrentDevice() == nullptr && waited.elapsed() < 30000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        const ADeviceRecord* device = ADeviceManager::CurrentDevice();
        return device != nullptr ? device->version : 0;
    }

    // One act of the user during the download: the whole image arrives.
    void ExpectTheWholeImageAfter(const std::function<void(AMainDialog&)>& act) {
        const Seen seen = RunUpdate(act);
        ASSERT_TRUE(seen.acted);
        // The program ended only after the update: all of it, and its result shown.
        EXPECT_TRUE(seen.ended);
        ASSERT_FALSE(seen.bar.empty());
        EXPECT_EQ(seen.bar.back(), 100);
        EXPECT_EQ(seen.result.toStdString(),
                  "Update Successful!\nThe firmware for Talvo 60 has been upgraded to 60.");
        EXPECT_FALSE(ADeviceManager::UpdateGivenUp());
        // Meanwhile the window stayed and said why.
        ASSERT_FALSE(seen.windowShown.empty());
        EXPECT_TRUE(std::all_of(seen.windowShown.begin(), seen.windowShown.end(),
                                [](bool shown) { return shown; }));
        EXPECT_TRUE(std::any_of(seen.note.begin(), seen.note.end(), [](const QString& note) {
            return note.startsWith(QStringLiteral("Finishing the update"));
        }));
        // Then the window went.
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<AMainDialog*>(widget), nullptr);
        // The phone boots the whole image it was given.
        EXPECT_EQ(PhoneVersion(), 60);
        ADeviceManager::RemoveDevice();
    }

    fs::path folder_;
    fs::path package_;
};

// A run ends once: each act in a process of its own (a suite of its own).
class EndBySignalDuringUpdate : public EndDuringUpdate {};
class EndByCloseDuringUpdate : public EndDuringUpdate {};

// A desktop's logout sends one SIGTERM.
TEST_F(EndBySignalDuringUpdate, OneSignalLetsTheWholeImageArrive) {
    ExpectTheWholeImageAfter([](AMainDialog&) { ::kill(::getpid(), SIGTERM); });
}

TEST_F(EndByCloseDuringUpdate, OneClickOnCloseLetsTheWholeImageArrive) {
    ExpectTheWholeImageAfter(
        [](AMainDialog& window) { window.Button(AMainDialog::kCloseButton)->click(); });
}

class EndTwiceDuringUpdate : public EndDuringUpdate {};

// The user insisting, with a second click, gives the download up: the program ends
// before it does.
TEST_F(EndTwiceDuringUpdate, ASecondRequestGivesTheDownloadUp) {
    const auto close = [](AMainDialog& window) {
        window.Button(AMainDialog::kCloseButton)->click();
    };
    const Seen seen = RunUpdate(close, close);
    ASSERT_TRUE(seen.acted);
    EXPECT_TRUE(ADeviceManager::UpdateGivenUp());
    ASSERT_FALSE(seen.bar.empty());
    EXPECT_LT(seen.bar.back(), 100);
    // The download given up goes on in its thread, the program no longer waiting for
    // it; the test does, its messages answered, before the library goes.
    QElapsedTimer waited;
    waited.start();
    while (updater::GuiThreadCaller::CallsGivenUp() > 0 && waited.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(updater::GuiThreadCaller::CallsGivenUp(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CTalvoApp app(argc, argv);
    application = &app;
    return platform::testing::runAllTests();
}
