// A whole firmware update as a user runs it: the main window over the real USB library
// on a simulated world, a package chosen on the Update Firmware page, the library's
// texts, the progress bar, the re-plug box, the result and the device found again.
// CTest runs it once per world, and (program updater_real_tests, under umockdev) once
// on the library's real machine, with the world's phone shown as kernel devices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "platform/text/Utf.h"
#include "sim/usb/SimFirmwareFiles.h"
#include "sim/usb/WorldFile.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/ALogDialog.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/pages/OpenFileChooser.h"
#include "updater/windows/AMainDialog.h"
#include "usblib/tests/RealPhoneBed.h"

namespace {

namespace fs = std::filesystem;
using updater::pages::AUpdateFirmwareDialog;
using updater::windows::AMainDialog;

// The re-plug box: open until the library says the device is back.
class ReplugRecorder : public updater::IReplugPrompt {
  public:
    void Show(const platform::UString& caption, const platform::UString&) override {
        lines << QStringLiteral("show ") + QString::fromStdU16String(caption);
        if (replug) replug();  // the user does what the box asks
        QEventLoop loop;
        loop_ = &loop;
        if (!closed_) loop.exec();
        loop_ = nullptr;
        closed_ = false;
    }
    void Close() override {
        lines << QStringLiteral("close");
        closed_ = true;
        if (loop_ != nullptr) loop_->quit();
    }
    QStringList lines;
    std::function<void()> replug;

  private:
    QEventLoop* loop_ = nullptr;
    bool closed_ = false;
};

// Passes every message on to the main window and notes what its progress label
// shows after each text.
class WindowTap : public updater::IMainWindowTarget {
  public:
    explicit WindowTap(AMainDialog& window) : window_(window) {}
    void OnDatabaseChanged(std::uint64_t wParam) override { window_.OnDatabaseChanged(wParam); }
    void OnDeviceChanged() override { window_.OnDeviceChanged(); }
    void OnDeviceFound(std::uint64_t wParam) override { window_.OnDeviceFound(wParam); }
    void OnUpdateStatus(const platform::UString& text) override {
        window_.OnUpdateStatus(text);
        progressLabel
            << window_.UpdateFirmwarePage()->Label(AUpdateFirmwareDialog::kProgressText)->text();
        const QProgressBar* bar = window_.UpdateFirmwarePage()->ProgressBar();
        if (bar->minimum() == 0 && bar->maximum() == 0) busyAt << progressLabel.last();
    }
    void OnUpdateResult(std::int64_t result) override { window_.OnUpdateResult(result); }
    QStringList progressLabel;
    // The texts at which the bar showed only that work goes on, without a percentage.
    QStringList busyAt;

  private:
    AMainDialog& window_;
};

struct World {
    const char* file;
    std::uint16_t deviceVersion;
    std::uint16_t packageBcd;  // what the package's firmware boots as
    std::uint16_t packageSetId;
    bool generic;
    bool fails;
    const char* sample = nullptr;  // a package of the build's firmware/ in place of one made here
    // The world's phone on the library's real machine (umockdev) instead of the world.
    bool real = false;
};

// Named by its file: the bytes of the record (a pointer among them) would give the test
// another name at each listing, and CTest would lose its times between runs.
void PrintTo(const World& world, std::ostream* out) {
    *out << world.file;
}

class UpdateEndToEnd : public ::testing::TestWithParam<World> {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("update-end-to-end-" + std::to_string(::getpid()) + "-" + GetParam().file);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "firmware");
        // The program's own folder for what generic mode leaves behind.
        previous_ = fs::current_path();
        fs::current_path(folder_);
        const fs::path worldFile = fs::path(WORLDS_FOLDER) / GetParam().file;
        if (GetParam().real)
            plugRealPhone(worldFile);
        else
            ::setenv("VANTOREL_USB_WORLD", worldFile.c_str(), 1);
        // The library's fixed pauses (the final one is ten seconds) take no real time.
        ::setenv(sim::usb::kSkipPausesVariable, "1", 1);
        // The library allows one update at a time per user through a lock file in the
        // runtime folder: a folder of this test's own lets the worlds run side by side.
        runtime_ = std::getenv("XDG_RUNTIME_DIR") != nullptr ? std::getenv("XDG_RUNTIME_DIR") : "";
        fs::create_directories(folder_ / "run");
        fs::permissions(folder_ / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
        updater::MessagePresenter::Install(boxes_);
        ADeviceManager::Load(PENDREL_LIBRARY);
        ADeviceManager::SetReplugPrompt(&replug_);
    }
    void TearDown() override {
        updater::pages::OpenFileChooser::SetFunction(nullptr);
        ADeviceManager::SetReplugPrompt(nullptr);
        ADeviceManager::Unload();
        updater::MessagePresenter::Install(nullptr);
        phones_.reset();
        bed_.reset();
        ::unsetenv("VANTOREL_USB_WORLD");
        ::unsetenv(sim::usb::kSkipPausesVariable);
        if (runtime_.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    // The world file's speakerphone, as the kernel would show it, for the library's real
    // machine: made before the library loads, replugged when the box asks for it.
    void plugRealPhone(const fs::path& worldFile) {
        std::stringstream text;
        text << std::ifstream(worldFile).rdbuf();
        const sim::usb::WorldParse parsed = sim::usb::parseWorld(text.str());
        ASSERT_TRUE(parsed.world) << parsed.error;
        for (const auto& entry : parsed.world->entries)
            if (const auto* phone = std::get_if<sim::usb::WorldDescription::Speakerphone>(&entry)) {
                bed_ = std::make_unique<usblib_test::Testbed>();
                phones_ = std::make_unique<usblib_test::RealPhoneBed>(*bed_);
                phones_->plug(2, phone->setup);
                replug_.replug = [this] { phones_->replug(2); };
                return;
            }
        FAIL() << "no speakerphone in " << worldFile;
    }
    static QStringList LogMessages(AMainDialog& window) {
        QStringList messages;
        QTreeWidget* list = window.AdvancedPage()->LogPage()->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            messages << list->topLevelItem(i)->text(1);
        return messages;
    }

    std::unique_ptr<usblib_test::Testbed> bed_;
    std::unique_ptr<usblib_test::RealPhoneBed> phones_;
    fs::path folder_;
    fs::path previous_;
    std::string runtime_;
    updater::GuiThreadCaller caller_;
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes_ =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    ReplugRecorder replug_;
};

TEST_P(UpdateEndToEnd, APackageChosenOnThePageUpdatesTheSpeakerphone) {
    const World& world = GetParam();
    const fs::path package = folder_ / "firmware" / "talvo-60.dfp";
    if (world.sample != nullptr) {
        fs::copy_file(fs::path(SAMPLE_FIRMWARE) / world.sample, package);
    } else {
        ASSERT_TRUE(sim::usb::WriteSimFile(
            package.string(), sim::usb::SimFirmwarePackage({.bcdDevice = world.packageBcd},
                                                           world.packageBcd, world.packageSetId)));
    }
    const fs::path databaseFile = folder_ / "hardware.xml";
    fs::copy_file(SAMPLE_DATABASE, databaseFile);
    AHardwareDatabase database(databaseFile.string());

    AMainDialog window(&database);
    WindowTap tap(window);
    ADeviceManager::SetMainWindow(&tap);
    AUpdateFirmwareDialog* page = window.UpdateFirmwarePage();
    const auto text = [&](int id) { return page->Label(id)->text(); };
    ASSERT_TRUE(page->IsShown());
    EXPECT_EQ(text(AUpdateFirmwareDialog::kUnitName), QStringLiteral("Talvo 60"));
    EXPECT_EQ(text(AUpdateFirmwareDialog::kDeviceVersion), QString::number(world.deviceVersion));

    updater::pages::OpenFileChooser::SetFunction(
        [&](const updater::pages::OpenFileChooser::Request&) {
            return QString::fromStdString(package.string());
        });
    page->SelectFileButton()->click();
    EXPECT_EQ(text(AUpdateFirmwareDialog::kFileName), QStringLiteral("talvo-60.dfp"));
    EXPECT_EQ(text(AUpdateFirmwareDialog::kFileVersion), QString::number(world.packageSetId));
    ASSERT_TRUE(page->UpdateButton()->isEnabled());

    std::vector<int> bar;
    QObject::connect(page->ProgressBar(), &QProgressBar::valueChanged,
                     [&](int value) { bar.push_back(value); });
    page->UpdateButton()->click();

    const QStringList programmed =
        world.fails ? QStringList{"Programming failed"} : QStringList{"Programming step completed"};
    EXPECT_EQ(tap.progressLabel,
              QStringList({"Firmware upgrade started...", "Switching the phone to update mode...",
                           "Setting programming mode...", "Programming..."}) +
                  programmed);
    // Busy from the start through the switch to the update mode; the download's
    // percentages follow.
    ASSERT_GE(tap.busyAt.size(), 2);
    EXPECT_EQ(tap.busyAt.mid(0, 2), QStringList({"Firmware upgrade started...",
                                                 "Switching the phone to update mode..."}));
    if (!world.fails) {
        EXPECT_FALSE(tap.busyAt.contains(QStringLiteral("Programming step completed")));
    }
    // The box came once and went by itself (a failed download may say twice that the
    // device is back).
    ASSERT_FALSE(replug_.lines.isEmpty());
    EXPECT_EQ(replug_.lines.first(), QStringLiteral("show Firmware Update"));
    EXPECT_EQ(replug_.lines.count(QStringLiteral("show Firmware Update")), 1);
    EXPECT_EQ(replug_.lines.last(), QStringLiteral("close"));
    ASSERT_FALSE(bar.empty());
    // A failed download empties the bar at its end.
    if (world.fails) {
        EXPECT_EQ(bar.back(), 0);
        bar.pop_back();
    }
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    if (!world.fails) {
        EXPECT_EQ(bar.back(), 100);
    }
    EXPECT_TRUE(page->Label(AUpdateFirmwareDialog::kResult)->isVisible());
    EXPECT_EQ(text(AUpdateFirmwareDialog::kResult),
              world.fails ? QStringLiteral("The firmware upload for Talvo 60 failed.")
                          : QStringLiteral("Update Successful!\nThe firmware for Talvo 60 has "
                                           "been upgraded to %1.")
                                .arg(world.packageSetId));
    // Generic mode made its image in a private folder of its own and cleared it:
    // nothing beside the package, nothing in the working folder.
    EXPECT_FALSE(fs::exists(folder_ / "firmware" / "Generic.dfu"));
    EXPECT_FALSE(fs::exists(folder_ / "Generic.dfu"));
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Generic.dfu")) << entry.path();
    EXPECT_TRUE(boxes_->Shown().empty());
    // The Log page keeps the update's start and its result, a failure with its step.
    const QStringList logged = LogMessages(window);
    const QString started =
        QStringLiteral(
            "Firmware update started: talvo-60.dfp (version %1) for Talvo 60 (version %2)")
            .arg(world.packageSetId)
            .arg(world.deviceVersion) +
        (world.generic ? QStringLiteral(", generic mode") : QString());
    const QString ended =
        world.fails ? QStringLiteral(
                          "The firmware upload for Talvo 60 failed. Reason: last step: "
                          "Programming failed")
                    : QStringLiteral(
                          "Update Successful! The firmware for Talvo 60 has been upgraded to %1.")
                          .arg(world.packageSetId);
    const qsizetype start = logged.indexOf(started);
    EXPECT_GE(start, 0) << logged.join(u'\n').toStdString();
    EXPECT_GT(logged.indexOf(ended), start) << logged.join(u'\n').toStdString();

    // Registered again, the device comes back: booting what it was given, or, after a
    // failed download, still in its download mode.
    const QString expected =
        QString::number(AUpdateFirmwareDialog::DecimalReading(world.packageBcd));
    const auto foundAgain = [&] {
        if (ADeviceManager::CurrentDevice() == nullptr ||
            LogMessages(window).count(QStringLiteral("Device Found")) < 2)
            return false;
        return world.fails || text(AUpdateFirmwareDialog::kDeviceVersion) == expected;
    };
    QElapsedTimer waited;
    waited.start();
    while (!foundAgain() && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    EXPECT_GE(LogMessages(window).count(QStringLiteral("Device Found")), 2);
    if (!world.fails) {
        EXPECT_EQ(text(AUpdateFirmwareDialog::kDeviceVersion), expected);
        EXPECT_EQ(text(AUpdateFirmwareDialog::kUnitName), QStringLiteral("Talvo 60"));
    }
    EXPECT_FALSE(page->UpdateButton()->isEnabled());
    EXPECT_TRUE(page->SelectFileButton()->isEnabled());
    ADeviceManager::SetMainWindow(nullptr);
}

std::string CaseName(const ::testing::TestParamInfo<World>& world) {
    std::string name = world.param.file;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

#ifndef UPDATE_ON_THE_REAL_MACHINE
INSTANTIATE_TEST_SUITE_P(
    Worlds, UpdateEndToEnd,
    ::testing::Values(World{"speakerphone-v50.world", 50, 0x0060, 60, false, false},
                      World{"speakerphone-v105.world", 105, 0x0106, 106, true, false},
                      World{"speakerphone-dfu-error.world", 50, 0x0060, 60, false, true},
                      // What scripts/run updater offers: the newer sample package.
                      World{"one-speakerphone.world", 106, 0x0107, 107, true, false,
                            "talvo-60-v107.dfp"}),
    CaseName);
#else
INSTANTIATE_TEST_SUITE_P(RealMachine, UpdateEndToEnd,
                         ::testing::Values(World{"speakerphone-v50.world", 50, 0x0060, 60, false,
                                                 false, nullptr, true}),
                         CaseName);
#endif

}  // namespace
