// The Update Firmware page on the fake USB library, with recorded boxes and a scripted
// file dialog: which versions ask before a downgrade or run in generic mode, the result
// texts, refused files, and what the page shows while and after an update runs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QProgressBar>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "platform/text/Utf.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/pages/OpenFileChooser.h"
#include "updater/skin/SkinPictures.h"
#include "updater/testing/FakePendrelScript.h"

namespace {

namespace fs = std::filesystem;
using updater::pages::AUpdateFirmwareDialog;
using updater::pages::OpenFileChooser;
using Page = AUpdateFirmwareDialog;

constexpr char16_t kPhone[] = u"HCD_#0000.Root_#0001.Port_#0002";

std::u16string Description(const std::u16string& product, int version) {
    char tail[16];
    std::snprintf(tail, sizeof tail, ",0x%04X;", version);
    return std::u16string(kPhone) +
           u",\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1A2B&0&0000#{X},0x0409," +
           platform::utf8ToUtf16(std::to_string(product.size() * 2)) + u"," + product +
           platform::utf8ToUtf16(tail);
}

// The main window's part: the device manager's messages reach the page.
class PageTarget : public updater::IMainWindowTarget {
  public:
    explicit PageTarget(AUpdateFirmwareDialog*& page) : page_(page) {}
    void OnDatabaseChanged(std::uint64_t) override {}
    void OnDeviceChanged() override {
        if (page_ != nullptr && ADeviceManager::CurrentDevice() != nullptr)
            page_->RefreshDevice(false);
    }
    void OnDeviceFound(std::uint64_t) override {}
    void OnUpdateStatus(const platform::UString& text) override {
        statuses << QString::fromStdU16String(text);
        // What the page showed until this text came.
        textsBefore << page_->Label(Page::kProgressText)->text();
        barsBefore.push_back(page_->ProgressBar()->value());
        page_->SetProgressText(QString::fromStdU16String(text));
        shownStatuses << page_->Label(Page::kProgressText)->text();
        buttonsDuring.push_back(page_->SelectFileButton()->isEnabled() ||
                                page_->UpdateButton()->isEnabled());
        if (afterStatus) afterStatus(QString::fromStdU16String(text));
    }
    void OnUpdateResult(std::int64_t result) override { page_->ShowResult(result); }

    QStringList statuses;
    QStringList textsBefore;
    std::vector<int> barsBefore;
    QStringList shownStatuses;
    std::vector<bool> buttonsDuring;
    // Run after each text has reached the page.
    std::function<void(const QString&)> afterStatus;

  private:
    AUpdateFirmwareDialog*& page_;
};

class UpdateFirmwarePage : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("update-page-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "fw");
        // Generic mode must write nothing into the current folder.
        previous_ = fs::current_path();
        fs::current_path(folder_);

        ADeviceManager::Load(FAKE_PENDREL);
        void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
            dlsym(handle, "FakePendrelScriptOf"));
        dlclose(handle);
        ASSERT_NE(scriptOf, nullptr);
        script_ = scriptOf();
        script_->reset();
        updater::MessagePresenter::Install(boxes_);
        ADeviceManager::SetMainWindow(&target_);
        OpenFileChooser::SetFunction([this](const OpenFileChooser::Request& request) {
            requests_.push_back(request);
            return chosen_;
        });
    }
    void TearDown() override {
        page_.reset();
        pageRaw_ = nullptr;
        ADeviceManager::SetMainWindow(nullptr);
        ADeviceManager::Unload();
        OpenFileChooser::SetFunction(nullptr);
        updater::MessagePresenter::Install(nullptr);
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // The page with a device of `version` (none when negative) found at start.
    AUpdateFirmwareDialog& Start(int version, const std::u16string& product = u"Talvo 60") {
        if (version >= 0) script_->arrivals = {{kPhone, Description(product, version)}};
        ADeviceManager::Register();
        page_ = std::make_unique<AUpdateFirmwareDialog>();
        pageRaw_ = page_.get();
        page_->resize(450, 403);
        page_->Show(1);
        return *page_;
    }
    // A file the fake library reads as `version`, chosen through the dialog.
    std::string Choose(const std::string& name, std::uint16_t version) {
        const std::string path = (folder_ / "fw" / name).string();
        script_->versions[platform::utf8ToUtf16(path)] = {1, version};
        chosen_ = QString::fromStdString(path);
        page_->SelectFileButton()->click();
        return path;
    }
    QString Text(int id) const { return page_->Label(id)->text(); }
    int CallsStartingWith(const std::string& prefix) {
        int count = 0;
        for (const std::string& line : script_->log()) count += line.rfind(prefix, 0) == 0;
        return count;
    }

    fs::path folder_;
    fs::path previous_;
    updater::GuiThreadCaller caller_;
    updater_testing::FakePendrelScript* script_ = nullptr;
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes_ =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    AUpdateFirmwareDialog* pageRaw_ = nullptr;
    PageTarget target_{pageRaw_};
    std::unique_ptr<AUpdateFirmwareDialog> page_;
    std::vector<OpenFileChooser::Request> requests_;
    QString chosen_;
};

TEST_F(UpdateFirmwarePage, VersionsDecideTheQuestionTheModeAndTheResult) {
    const char* kDowngrade = "This will be a firmware DOWNGRADE!!\n\nAre you sure?";
    const struct {
        int device;
        const char* file;
        std::uint16_t reported;
        int answer;  // to the downgrade question; 0: none scripted
        bool asks;
        bool updates;
        bool generic;
        const char* shownVersion;
        const char* result;
    } cases[] = {
        {99, "new.dfp", 100, 0, false, true, false, "100",
         "Update Successful!\nThe firmware for Talvo 60 has been upgraded to 100."},
        {150, "old.dfp", 120, 0, false, true, true, "120",
         "Update Successful!\nThe firmware for Talvo 60 has been changed to 120."},
        // From 100 on every update runs in generic mode, older files too: no question.
        {100, "old.dfp", 90, 0, false, true, true, "90",
         "Update Successful!\nThe firmware for Talvo 60 has been changed to 90."},
        {120, "old.dfp", 110, 0, false, true, true, "110",
         "Update Successful!\nThe firmware for Talvo 60 has been changed to 110."},
        {90, "old.dfp", 80, updater::kAnswerNo, true, false, false, "80", ""},
        {90, "old.dfp", 80, updater::kAnswerYes, true, true, false, "80",
         "Update Successful!\nThe firmware for Talvo 60 has been changed to 80."},
        {80, "same.dfp", 80, 0, false, true, false, "80",
         "Update Successful!\nThe firmware for Talvo 60 has been upgraded to 80."},
        // The file's suffix carries 0x0106, read as the device's 106: no downgrade.
        {106, "same.dfu", 0x0106, 0, false, true, true, "106",
         "Update Successful!\nThe firmware for Talvo 60 has been upgraded to 106."},
        {50, "new.dfu", 0x0060, 0, false, true, false, "60",
         "Update Successful!\nThe firmware for Talvo 60 has been upgraded to 60."},
        {60, "old.dfu", 0x0050, updater::kAnswerYes, true, true, false, "50",
         "Update Successful!\nThe firmware for Talvo 60 has been changed to 50."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.device) + " " + c.file);
        script_->reset();
        boxes_ = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
        updater::MessagePresenter::Install(boxes_);
        AUpdateFirmwareDialog& page = Start(c.device);
        ASSERT_EQ(Text(Page::kDeviceVersion), QString::number(c.device));
        // In generic mode a package's first file becomes the generic image, in a
        // private folder and not beside the package.
        const fs::path extracted = folder_ / "extracted.dfu";
        std::ofstream(extracted) << "image";
        script_->extractList = u"\"" + platform::utf8ToUtf16(extracted.string()) + u"\"";
        const std::string path = Choose(c.file, c.reported);
        EXPECT_EQ(Text(Page::kFileName), QString::fromLatin1(c.file));
        EXPECT_EQ(Text(Page::kFileVersion), QString::fromLatin1(c.shownVersion));
        ASSERT_TRUE(page.UpdateButton()->isEnabled());
        fs::remove(folder_ / "fw" / "Generic.dfu");
        fs::remove(folder_ / "Generic.dfu");
        if (c.answer != 0) boxes_->ScriptAnswers({c.answer});
        const int registers = CallsStartingWith("DfuRegister 1");

        page.UpdateButton()->click();

        const auto shown = boxes_->Shown();
        ASSERT_EQ(shown.size(), c.asks ? 1U : 0U);
        if (c.asks) {
            EXPECT_EQ(shown[0].caption, u"Warning");
            EXPECT_EQ(shown[0].text, platform::utf8ToUtf16(kDowngrade));
            EXPECT_EQ(shown[0].style, updater::kBoxIconWarning | updater::kBoxYesNo);
        }
        EXPECT_EQ(CallsStartingWith("DfuUpdate "), c.updates ? 1 : 0);
        if (c.updates) {
            EXPECT_EQ(CallsStartingWith("DfuUpdate " + platform::utf16ToUtf8(kPhone) + " " + path),
                      1);
        }
        if (c.generic && std::string(c.file).ends_with(".dfp")) {
            EXPECT_EQ(CallsStartingWith("DbExtract " + path + " "), 1);
            EXPECT_EQ(CallsStartingWith("DbExtract " + path + " Generic.dfu"), 0);
            EXPECT_FALSE(fs::exists(extracted));  // taken into the private folder
        } else {
            EXPECT_EQ(CallsStartingWith("DbExtract"), 0);
        }
        EXPECT_FALSE(fs::exists(folder_ / "fw" / "Generic.dfu"));
        EXPECT_FALSE(fs::exists(folder_ / "Generic.dfu"));
        EXPECT_EQ(Text(Page::kResult), QString::fromLatin1(c.result));
        EXPECT_EQ(page.Label(Page::kResult)->isVisible(), c.updates);
        // Whatever happened, the device was dropped and reported afresh; a new file
        // must be chosen for the next update.
        EXPECT_EQ(CallsStartingWith("DfuRegister 1"), registers + 1);
        EXPECT_NE(ADeviceManager::CurrentDevice(), nullptr);
        EXPECT_FALSE(page.UpdateButton()->isEnabled());
        EXPECT_TRUE(page.SelectFileButton()->isEnabled());
        EXPECT_EQ(Text(Page::kFileName), QString());
        EXPECT_EQ(Text(Page::kFileVersion), QString());
        EXPECT_EQ(Text(Page::kDeviceVersion), QString::number(c.device));
        EXPECT_EQ(page.ChosenPath(), QString::fromStdString(path));
        page_.reset();
        pageRaw_ = nullptr;
        ADeviceManager::RemoveDevice();
    }
}

TEST_F(UpdateFirmwarePage, ResultCodesNameTheProductAndTheFileVersion) {
    const struct {
        const char16_t* resultText;  // empty: the update reports no result
        const char* message;
    } cases[] = {
        {u"0x00000001", "Update Successful!\nThe firmware for Talvo 60 has been upgraded to 60."},
        {u"0x00000002", "The firmware upload for Talvo 60 timed out."},
        {u"0x00000007", "The firmware upload for Talvo 60 failed."},
        {u"0x00000000", "The firmware upload for Talvo 60 failed."},
        {u"", "The firmware upload for Talvo 60 failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf16ToUtf8(c.resultText));
        script_->reset();
        const bool noResult = std::u16string_view(c.resultText).empty();
        // Without a result: a device in generic mode whose package cannot be extracted,
        // so the library is never asked to update.
        AUpdateFirmwareDialog& page = Start(noResult ? 150 : 50);
        Choose("talvo.dfp", 60);
        script_->resultText = c.resultText;
        page.UpdateButton()->click();
        EXPECT_EQ(CallsStartingWith("DfuUpdate"), noResult ? 0 : 1);
        EXPECT_TRUE(page.Label(Page::kResult)->isVisible());
        EXPECT_EQ(Text(Page::kResult), QString::fromLatin1(c.message));
        EXPECT_TRUE(boxes_->Shown().empty());
        page_.reset();
        pageRaw_ = nullptr;
        ADeviceManager::RemoveDevice();
    }
}

TEST_F(UpdateFirmwarePage, APhoneUpdatedFromItsDownloadModeIsNamedAsItComesBack) {
    // Found in its download mode, the phone has no product name yet.
    AUpdateFirmwareDialog& page = Start(0, u"");
    ASSERT_EQ(Text(Page::kUnitName), QStringLiteral("(unknown)"));
    Choose("talvo.dfp", 60);
    // Registered again after the update, it reports what it has become.
    script_->arrivals = {{kPhone, Description(u"Talvo 60", 60)}};
    page.UpdateButton()->click();
    EXPECT_EQ(
        Text(Page::kResult),
        QStringLiteral("Update Successful!\nThe firmware for Talvo 60 has been upgraded to 60."));
    EXPECT_EQ(Text(Page::kUnitName), QStringLiteral("Talvo 60"));

    // A result that named its product keeps it, whatever comes back.
    Choose("talvo.dfp", 70);
    script_->arrivals = {{kPhone, Description(u"Talvo 60 Pro", 70)}};
    page.UpdateButton()->click();
    EXPECT_EQ(
        Text(Page::kResult),
        QStringLiteral("Update Successful!\nThe firmware for Talvo 60 has been upgraded to 70."));
    EXPECT_EQ(Text(Page::kUnitName), QStringLiteral("Talvo 60 Pro"));
}

TEST_F(UpdateFirmwarePage, AFailedUpdateNamesThePhoneAsItWasOrInGeneral) {
    // The phone's record is gone by the time the failure is reported (the phone has
    // left for its download mode), and it comes back from the failed update still in
    // that mode, without a name: the result names the phone as it was when the update
    // began, and the phone is shown as one without a name.
    {
        AUpdateFirmwareDialog& page = Start(50, u"Talvo 60");
        Choose("talvo.dfp", 60);
        script_->resultText = u"0x00000007";
        script_->during = [] {
            updater::GuiThreadCaller::Send([] { ADeviceManager::RemoveDevice(); });
        };
        script_->arrivals = {{kPhone, Description(u"", 1)}};
        page.UpdateButton()->click();
        EXPECT_EQ(Text(Page::kResult), QStringLiteral("The firmware upload for Talvo 60 failed."));
        EXPECT_EQ(Text(Page::kDeviceVersion), QStringLiteral("1"));
        EXPECT_EQ(Text(Page::kUnitName), QStringLiteral("(unknown)"));
        page_.reset();
        pageRaw_ = nullptr;
        ADeviceManager::RemoveDevice();
        script_->reset();
    }
    // A phone found in its download mode that stays there after a failed update: the
    // sentence still reads.
    AUpdateFirmwareDialog& page = Start(0, u"");
    Choose("talvo.dfp", 60);
    script_->resultText = u"0x00000007";
    page.UpdateButton()->click();
    EXPECT_EQ(Text(Page::kResult),
              QStringLiteral("The firmware upload for the speakerphone failed."));
    // When it comes back named at last, the result takes its name.
    script_->arrivals = {{kPhone, Description(u"Talvo 60", 50)}};
    ADeviceManager::RemoveDevice();
    ADeviceManager::Register();
    page.RefreshDevice(false);
    EXPECT_EQ(Text(Page::kResult), QStringLiteral("The firmware upload for Talvo 60 failed."));
}

TEST_F(UpdateFirmwarePage, AnUpdateStartsWithoutTheTextsOfTheLastOne) {
    AUpdateFirmwareDialog& page = Start(90);
    Choose("new.dfp", 95);
    script_->updateTexts = {u"Programming..."};
    page.UpdateButton()->click();
    ASSERT_EQ(
        Text(Page::kResult),
        QStringLiteral("Update Successful!\nThe firmware for Talvo 60 has been upgraded to 95."));
    // A downgrade answered No runs nothing: the earlier result does not stay as if it
    // were this one's.
    Choose("old.dfp", 80);
    boxes_->ScriptAnswers({updater::kAnswerNo});
    page.UpdateButton()->click();
    EXPECT_EQ(CallsStartingWith("DfuUpdate "), 1);
    EXPECT_EQ(Text(Page::kResult), QString());
    EXPECT_EQ(Text(Page::kProgressText), QStringLiteral("Progress"));
}

// Each update starts with an empty bar, not the full one of the last update, and a
// word beside it until the library's first text comes.
TEST_F(UpdateFirmwarePage, EveryUpdateStartsWithAnEmptyBarAndAWord) {
    AUpdateFirmwareDialog& page = Start(50);
    script_->updateTexts = {u"Firmware upgrade started..."};
    script_->progressSteps = 4;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Choose("talvo.dfp", 60);
        page.UpdateButton()->click();
        EXPECT_EQ(page.ProgressBar()->value(), 100);
    }
    ASSERT_EQ(target_.barsBefore.size(), 2U);
    EXPECT_EQ(target_.barsBefore, (std::vector<int>{0, 0}));
    for (const QString& text : target_.textsBefore) {
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_NE(text, QStringLiteral("Progress"));
    }
}

// Select File and Update look unusable while they are: Update until a file is chosen,
// both while an update runs.
TEST_F(UpdateFirmwarePage, DisabledButtonsLookDisabled) {
    AUpdateFirmwareDialog& page = Start(50);
    const QImage updateDisabled = page.UpdateButton()->grab().toImage();
    const QImage selectEnabled = page.SelectFileButton()->grab().toImage();
    Choose("talvo.dfp", 60);
    ASSERT_TRUE(page.UpdateButton()->isEnabled());
    const QImage updateEnabled = page.UpdateButton()->grab().toImage();
    EXPECT_NE(updateDisabled, updateEnabled);
    QImage selectDuring;
    script_->during = [&] {
        updater::GuiThreadCaller::Send(
            [&] { selectDuring = page.SelectFileButton()->grab().toImage(); });
    };
    page.UpdateButton()->click();
    ASSERT_FALSE(selectDuring.isNull());
    EXPECT_NE(selectDuring, selectEnabled);
    // Usable again afterwards, it looks as it did.
    EXPECT_EQ(page.SelectFileButton()->grab().toImage(), selectEnabled);
}

TEST_F(UpdateFirmwarePage, ProgressTextsAndTheBarFollowTheLibrary) {
    AUpdateFirmwareDialog& page = Start(50);
    Choose("talvo.dfp", 60);
    script_->updateTexts = {u"Firmware upgrade started...", u"Programming..."};
    script_->progressSteps = 4;
    std::vector<int> values;
    QObject::connect(page.ProgressBar(), &QProgressBar::valueChanged,
                     [&](int value) { values.push_back(value); });
    EXPECT_EQ(Text(Page::kProgressText), QStringLiteral("Progress"));
    page.UpdateButton()->click();
    EXPECT_EQ(target_.shownStatuses,
              (QStringList{"Firmware upgrade started...", "Programming..."}));
    // Both buttons stay disabled while the update runs.
    EXPECT_EQ(target_.buttonsDuring, (std::vector<bool>{false, false}));
    EXPECT_EQ(values, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(page.ProgressBar()->minimum(), 0);
    EXPECT_EQ(page.ProgressBar()->maximum(), 100);
    // The layout after the update puts the label back to its caption.
    EXPECT_EQ(Text(Page::kProgressText), QStringLiteral("Progress"));
}

// From the start of an update until the library's first percentage (the phone's switch
// to its update mode alone takes many seconds) the bar shows that work goes on: a moving
// block of its colour, not an empty bar. The first percentage makes it a plain bar.
TEST_F(UpdateFirmwarePage, TheBarIsBusyUntilTheFirstPercentage) {
    const auto barColourShown = [&] {
        const QImage bar = page_->ProgressBar()->grab().toImage();
        for (int y = 0; y < bar.height(); ++y)
            for (int x = 0; x < bar.width(); ++x)
                if (bar.pixelColor(x, y) == QColor(62, 166, 200)) return true;
        return false;
    };
    AUpdateFirmwareDialog& page = Start(50);
    Choose("talvo.dfp", 60);
    script_->updateTexts = {u"Firmware upgrade started...",
                            u"Switching the phone to update mode...",
                            u"Setting programming mode..."};
    script_->progressSteps = 4;
    QStringList busyAt;
    target_.afterStatus = [&](const QString& text) {
        const QProgressBar* bar = page.ProgressBar();
        if (bar->minimum() == 0 && bar->maximum() == 0 && barColourShown()) busyAt << text;
    };
    std::vector<std::pair<int, int>> rangeAtPercentages;
    QObject::connect(page.ProgressBar(), &QProgressBar::valueChanged, [&](int) {
        rangeAtPercentages.emplace_back(page.ProgressBar()->minimum(),
                                        page.ProgressBar()->maximum());
    });
    page.UpdateButton()->click();
    EXPECT_EQ(busyAt,
              (QStringList{"Firmware upgrade started...", "Switching the phone to update mode...",
                           "Setting programming mode..."}));
    EXPECT_EQ(rangeAtPercentages, (std::vector<std::pair<int, int>>(4, {0, 100})));
    EXPECT_EQ(page.ProgressBar()->value(), 100);

    // An update that fails before any percentage leaves an empty plain bar, not a busy one.
    Choose("talvo.dfp", 60);
    script_->progressSteps = 0;
    script_->resultText = u"0x00000000";
    page.UpdateButton()->click();
    EXPECT_EQ(page.ProgressBar()->minimum(), 0);
    EXPECT_EQ(page.ProgressBar()->maximum(), 100);
    EXPECT_FALSE(barColourShown());
}

// The program's log keeps each update: its start (file, device, versions), then its
// result, a failure with the step it came in or why no step came.
TEST_F(UpdateFirmwarePage, TheLogTellsEachUpdatesStartResultAndReason) {
    const struct {
        const char* what;
        int device;
        std::vector<std::u16string> texts;
        std::u16string result;
        const char* start;
        const char* end;
    } cases[] = {
        {"success",
         50,
         {u"Firmware upgrade started...", u"Programming step completed"},
         u"0x00000001",
         "Firmware update started: talvo.dfp (version 60) for Talvo 60 (version 50)",
         "Update Successful! The firmware for Talvo 60 has been upgraded to 60."},
        {"failed download",
         50,
         {u"Firmware upgrade started...", u"Programming failed"},
         u"0x00000000",
         "Firmware update started: talvo.dfp (version 60) for Talvo 60 (version 50)",
         "The firmware upload for Talvo 60 failed. Reason: last step: Programming failed"},
        {"timed out",
         50,
         {u"Waiting for device to become ready..."},
         u"0x00000002",
         "Firmware update started: talvo.dfp (version 60) for Talvo 60 (version 50)",
         "The firmware upload for Talvo 60 timed out. Reason: last step: Waiting for device to "
         "become ready..."},
        {"nothing said",
         50,
         {},
         u"0x00000000",
         "Firmware update started: talvo.dfp (version 60) for Talvo 60 (version 50)",
         "The firmware upload for Talvo 60 failed. Reason: no step was reported"},
        // A package that cannot be extracted: the library is never asked.
        {"generic image not made",
         150,
         {},
         u"",
         "Firmware update started: talvo.dfp (version 60) for Talvo 60 (version 150), generic "
         "mode",
         "The firmware upload for Talvo 60 failed. Reason: the generic firmware could not be "
         "prepared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script_->reset();
        AUpdateFirmwareDialog& page = Start(c.device);
        QStringList log;
        QObject::connect(&page, &AUpdateFirmwareDialog::LogLine,
                         [&](const QString& line) { log << line; });
        Choose("talvo.dfp", 60);
        script_->updateTexts = c.texts;
        script_->resultText = c.result;
        page.UpdateButton()->click();
        EXPECT_EQ(log, (QStringList{QString::fromLatin1(c.start), QString::fromLatin1(c.end)}));
        page_.reset();
        pageRaw_ = nullptr;
        ADeviceManager::RemoveDevice();
    }
}


// A failed update leaves no bar part-way, which would say part of the firmware took;
// a success leaves it full.
TEST_F(UpdateFirmwarePage, AFailedUpdateEmptiesTheBar) {
    AUpdateFirmwareDialog& page = Start(50);
    const struct {
        const char16_t* result;
        int bar;
    } cases[] = {{u"0x00000000", 0}, {u"0x00000002", 0}, {u"0x00000001", 100}};
    for (const auto& c : cases) {
        Choose("talvo.dfp", 60);
        script_->progressSteps = 4;
        script_->resultText = c.result;
        page.UpdateButton()->click();
        EXPECT_EQ(page.ProgressBar()->value(), c.bar) << platform::utf16ToUtf8(c.result);
    }
}

// The status line holds what the library tells whole, however many lines (a cause and
// its mend), and goes back to its caption when the library says that holds no more;
// an update's own texts stay until it ends.
TEST_F(UpdateFirmwarePage, TheStatusLineHoldsALongTextWholeUntilItHoldsNoMore) {
    AUpdateFirmwareDialog& page = Start(50);
    const QString cause = QStringLiteral(
        "cannot open /dev/snd/controlC1: Permission denied: add the user to the group audio, "
        "see the README");
    page.SetProgressText(cause);
    updater::controls::AStaticColor* line = page.Label(Page::kProgressText);
    EXPECT_EQ(line->text(), cause);
    const QRect needed = QFontMetrics(line->font())
                             .boundingRect(QRect(0, 0, line->width(), 1000),
                                           Qt::TextWordWrap | Qt::AlignLeft, cause);
    EXPECT_LE(needed.width(), line->width());
    EXPECT_LE(needed.height(), line->height());
    EXPECT_LE(line->geometry().right(), page.width());
    // Clear of the Update button above and the bar below.
    EXPECT_GT(line->geometry().top(), page.UpdateButton()->geometry().bottom());
    EXPECT_LT(line->geometry().bottom(), page.ProgressBar()->geometry().top());
    page.SetProgressText(QString());
    EXPECT_EQ(line->text(), QStringLiteral("Progress"));
}

TEST_F(UpdateFirmwarePage, AnInvalidFileKeepsTheEarlierChoice) {
    AUpdateFirmwareDialog& page = Start(50);
    const std::string good = Choose("good.dfp", 60);
    ASSERT_TRUE(boxes_->Shown().empty());
    ASSERT_EQ(requests_.size(), 1U);
    EXPECT_EQ(requests_[0].startFolder.toStdString(), GetModuleSubfolder() + "firmware/");
    EXPECT_EQ(requests_[0].filters,
              (QStringList{"Firmware Packages (*.dfp)", "Firmware Files (*.dfu)"}));

    const struct {
        const char* name;
        std::uint8_t validate;
        std::uint16_t version;
        bool readable;
    } refused[] = {
        {"other.dfp", 0, 70, true},     // the library refuses it for this device
        {"broken.dfp", 1, 0, false},    // its version cannot be read
        {"zero.dfu", 1, 0x0000, true},  // no version above 0
        {"letters.dfu", 1, 0x0A00, true},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        script_->validateResult = r.validate;
        boxes_ = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
        updater::MessagePresenter::Install(boxes_);
        const std::string path = (folder_ / "fw" / r.name).string();
        if (r.readable) script_->versions[platform::utf8ToUtf16(path)] = {1, r.version};
        chosen_ = QString::fromStdString(path);
        page.SelectFileButton()->click();
        const auto shown = boxes_->Shown();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].caption, u"Warning");
        EXPECT_EQ(shown[0].text, u"Firmware is not valid for the current device.");
        EXPECT_EQ(shown[0].style, updater::kBoxIconWarning | updater::kBoxOk);
        EXPECT_EQ(Text(Page::kFileName), QStringLiteral("good.dfp"));
        EXPECT_EQ(Text(Page::kFileVersion), QStringLiteral("60"));
        EXPECT_EQ(page.ChosenPath(), QString::fromStdString(good));
        EXPECT_TRUE(page.UpdateButton()->isEnabled());
    }
    // Cancelling the dialog changes nothing either.
    boxes_ = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    updater::MessagePresenter::Install(boxes_);
    chosen_.clear();
    page.SelectFileButton()->click();
    EXPECT_TRUE(boxes_->Shown().empty());
    EXPECT_EQ(page.ChosenPath(), QString::fromStdString(good));
    EXPECT_TRUE(page.UpdateButton()->isEnabled());

    // A name without a folder is shown whole.
    script_->validateResult = 1;
    script_->versions[u"talvo.dfp"] = {1, 61};
    page.ApplyChosenFile(QStringLiteral("talvo.dfp"));
    EXPECT_EQ(Text(Page::kFileName), QStringLiteral("talvo.dfp"));
    EXPECT_EQ(Text(Page::kFileVersion), QStringLiteral("61"));
}

TEST_F(UpdateFirmwarePage, WithoutADeviceEveryFileIsRefused) {
    AUpdateFirmwareDialog& page = Start(-1);
    EXPECT_EQ(Text(Page::kDeviceVersion), QString());
    EXPECT_EQ(Text(Page::kUnitName), QString());
    EXPECT_TRUE(boxes_->Shown().empty());  // no box at initialisation
    Choose("talvo.dfp", 60);
    ASSERT_EQ(boxes_->Shown().size(), 1U);
    EXPECT_EQ(boxes_->Shown()[0].text, u"Firmware is not valid for the current device.");
    EXPECT_FALSE(page.UpdateButton()->isEnabled());
    // Shown with the box asked for: the no-device box.
    page.RefreshDevice(true);
    ASSERT_EQ(boxes_->Shown().size(), 2U);
    EXPECT_EQ(boxes_->Shown()[1].caption, u"Firmware Updater");
    EXPECT_EQ(boxes_->Shown()[1].text,
              u"Could not locate a device to upgrade. Please make sure you have the USB cable "
              u"plugged into the device and the PC.");
    EXPECT_EQ(boxes_->Shown()[1].style, updater::kBoxOk);
}

TEST_F(UpdateFirmwarePage, ControlsHaveTheirTextsColoursAndPlaces) {
    AUpdateFirmwareDialog& page = Start(50);
    const struct {
        int id;
        const char* text;
        QColor colour;
        QRect geometry;
        bool bold;
        int taller;
    } labels[] = {
        {Page::kTitle, "Firmware Update", {255, 255, 255}, {140, 4, 300, 26}, true, 4},
        {Page::kDeviceVersionLabel,
         "Firmware Version:",
         {255, 255, 255},
         {10, 30, 188, 20},
         true,
         1},
        {Page::kUnitNameLabel, "Unit Name:", {255, 255, 255}, {10, 50, 188, 20}, true, 1},
        {Page::kFileLabel, "Firmware file:", {255, 255, 255}, {10, 90, 188, 20}, true, 1},
        {Page::kFileVersionLabel,
         "Selected firmware version:",
         {255, 255, 255},
         {10, 110, 188, 20},
         true,
         1},
        {Page::kStep1, "Step 1:", {255, 133, 32}, {10, 150, 50, 20}, false, 1},
        {Page::kStep2, "Step 2:", {255, 133, 32}, {10, 190, 50, 20}, false, 1},
        {Page::kDeviceVersion, "50", {255, 255, 255}, {200, 30, 200, 20}, false, 1},
        {Page::kUnitName, "Talvo 60", {255, 255, 255}, {200, 50, 200, 20}, false, 1},
        {Page::kFileName, "", {255, 255, 255}, {200, 90, 200, 20}, false, 1},
        {Page::kFileVersion, "", {255, 255, 255}, {200, 110, 200, 20}, false, 1},
        {Page::kProgressText, "Progress", {255, 255, 255}, {10, 222, 430, 58}, false, 1},
        {Page::kResult, "", {255, 255, 255}, {10, 310, 430, 40}, true, 1},
    };
    const int base = QFontInfo(QFont()).pixelSize();
    std::map<int, int> sizes;
    for (const auto& l : labels) {
        SCOPED_TRACE(l.id);
        const auto* label = page.Label(l.id);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(l.text));
        EXPECT_EQ(label->TextColor(), l.colour);
        EXPECT_EQ(label->geometry(), l.geometry);
        EXPECT_EQ(label->font().bold(), l.bold);
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), base + l.taller);
        sizes[l.id] = QFontInfo(label->font()).pixelSize();
    }
    EXPECT_FALSE(page.Label(Page::kResult)->isVisible());
    EXPECT_EQ(page.SelectFileButton()->text(), QStringLiteral("&Select File"));
    EXPECT_EQ(page.SelectFileButton()->geometry(), QRect(60, 145, 128, 28));
    EXPECT_EQ(page.UpdateButton()->text(), QStringLiteral("U&pdate"));
    EXPECT_EQ(page.UpdateButton()->geometry(), QRect(60, 185, 128, 28));
    EXPECT_TRUE(page.SelectFileButton()->isEnabled());
    EXPECT_FALSE(page.UpdateButton()->isEnabled());
    EXPECT_EQ(page.ProgressBar()->geometry(), QRect(10, 285, 430, 10));

    // Two updates later the labels are drawn in the same sizes.
    script_->progressSteps = 2;
    for (int round = 0; round < 2; ++round) {
        Choose("talvo.dfp", 60);
        page.UpdateButton()->click();
    }
    for (const auto& [id, size] : sizes)
        EXPECT_EQ(QFontInfo(page.Label(id)->font()).pixelSize(), size) << id;

    // A full bar is drawn in the bar colour.
    const QImage bar = page.ProgressBar()->grab().toImage();
    EXPECT_EQ(bar.pixelColor(215, 5), QColor(62, 166, 200));
}

TEST_F(UpdateFirmwarePage, AKovariProductGetsItsOwnBackground) {
    const QImage kovari =
        updater::skin::SkinPictures::Image(374).convertToFormat(QImage::Format_RGB32);
    const QImage usual =
        updater::skin::SkinPictures::Image(322).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(kovari.isNull());
    // A point no control covers, where the two pictures differ.
    const QPoint point(100, 382);
    ASSERT_NE(kovari.pixel(point), usual.pixel(point));

    AUpdateFirmwareDialog& page = Start(50, u"Kovari 20");
    EXPECT_EQ(Text(Page::kUnitName), QStringLiteral("Kovari 20"));
    EXPECT_EQ(page.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(point),
              kovari.pixel(point));
    // It stays when another product comes.
    ADeviceManager::RemoveDevice();
    ADeviceManager::AddDevice(Description(u"Talvo 60", 50));
    EXPECT_EQ(page.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(point),
              kovari.pixel(point));

    // Another product keeps the usual page.
    page_.reset();
    pageRaw_ = nullptr;
    ADeviceManager::RemoveDevice();
    AUpdateFirmwareDialog& other = Start(50, u"Talvo Kovar");
    other.SetBackgroundBitmap(updater::skin::SkinPictures::Bitmap(322));
    other.RefreshDevice(false);
    EXPECT_EQ(other.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(point),
              usual.pixel(point));
}

TEST(UpdateFirmwareVersions, DfuFilesAreReadAsDevicesArePackagesByTheirSetId) {
    const struct {
        const char16_t* path;
        std::uint16_t reported;
        std::int16_t compared;
    } cases[] = {
        {u"/fw/x.dfu", 0x0106, 106}, {u"/fw/x.DFU", 0x0050, 50},   {u"/fw/x.dfp", 0x0106, 262},
        {u"/fw/X.DFP", 120, 120},    {u"/fw/x.dfu", 0x1234, 1234}, {u"/fw/x.dfu", 0x00A1, 0},
        {u"/fw/x.dfu", 0x0000, 0},   {u"/fw/x.bin", 0x0019, 19},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AUpdateFirmwareDialog::ComparableFileVersion(c.path, c.reported), c.compared)
            << platform::utf16ToUtf8(c.path) << " " << c.reported;
}

}  // namespace
