// The log page: time stamps from the process-wide clock, the saved bytes, the buttons'
// states and saves that fail without harming the file they were to replace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QTreeWidget>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/clock/ManualClock.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/pages/ALogDialog.h"
#include "updater/pages/SaveFileChooser.h"
#include "updater/pages/tests/ControlTable.h"

namespace {

namespace fs = std::filesystem;
using updater::pages::ALogDialog;
using updater::pages::SaveFileChooser;

// Reads without any line-end conversion, so "\r\n" can be compared exactly. A file that can't be
// opened gives an empty string, the same as an empty file.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // when the function returns. Earlier contents are dropped.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The wall time at which the local clock reads 13:04:05.006 on a day in March.
platform::Clock::WallTime LocalTime(int hour, int minute, int second, int millisecond) {
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 2 is March. With `tm_isdst` at -1,
    // `mktime` finds out itself whether summer time applies, and the stamps read the same in any
    // time zone.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    // `mktime` knows whole seconds only, so the milliseconds are added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
           std::chrono::milliseconds(millisecond);
}

class LogPage : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number and the test's name keep tests that run side by side out of each
        // other's folders. A folder left by an earlier run under the same name is removed first.
        folder = fs::temp_directory_path() /
                 ("log-page-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("VANTOREL_COMMON_DATA", folder.c_str(), 1);
        boxes = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
        updater::MessagePresenter::Install(boxes);
        clock.setWallTime(LocalTime(13, 4, 5, 6));
        // Stands in for the file dialog: it notes what the page asked for and returns `chosen`,
        // where an empty string means that the user cancelled. It holds `this`, so TearDown must
        // unset it before the fixture goes.
        SaveFileChooser::SetFunction([this](const SaveFileChooser::Request& request) {
            requests.push_back(request);
            return chosen;
        });
    }
    void TearDown() override {
        SaveFileChooser::SetFunction(nullptr);
        updater::MessagePresenter::Install(nullptr);
        ::unsetenv("VANTOREL_COMMON_DATA");
        fs::remove_all(folder);
    }
    // Files in the test folder other than `keep`: what a save left behind.
    std::vector<std::string> Leftovers(const fs::path& keep) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // Only regular files count, so folders made by a test are no leftovers. An empty
            // `keep` matches no entry, and then any file at all is reported.
            if (entry.is_regular_file() && entry.path() != keep)
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path folder;
    platform::ManualClock clock;
    // Members are built in this order, so the manual clock is in force before `log` exists and
    // stays so until `log` is destroyed. `log` is also built before SetUp runs, so nothing SetUp
    // prepares is there yet in its constructor.
    platform::ScopedClock scopedClock{clock};
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes;
    QString chosen;
    std::vector<SaveFileChooser::Request> requests;
    ALogDialog log;
};

TEST_F(LogPage, TheListAndButtonsHaveTheirPlaces) {
    pages_testing::ExpectControls(&log, {
                                            {1099, nullptr, {10, 10, 400, 275}},
                                            {1100, "&Clear", {58, 290, 128, 28}},
                                            {1064, "&Save", {234, 290, 128, 28}},
                                        });
    EXPECT_EQ(pages_testing::Control(&log, 1099), log.List());
    EXPECT_TRUE(log.List()->isHeaderHidden());
    EXPECT_EQ(log.List()->columnCount(), 2);
    // The two columns, 100 for the stamp and 300 for the text, fill the list's width of 400.
    EXPECT_EQ(log.List()->columnWidth(0), 100);
    EXPECT_EQ(log.List()->columnWidth(1), 300);
}

TEST_F(LogPage, ALineIsStampedWithTheLocalTimeAndSavedByteForByte) {
    log.AddLine(QStringLiteral("Device Found"));
    ASSERT_EQ(log.List()->topLevelItemCount(), 1);
    EXPECT_EQ(log.List()->topLevelItem(0)->text(0), QStringLiteral("13:04:05.006"));
    EXPECT_EQ(log.List()->topLevelItem(0)->text(1), QStringLiteral("Device Found"));

    const fs::path file = folder / "saved.txt";
    chosen = QString::fromStdString(file.string());
    log.SaveButton()->click();
    // A saved line is the stamp, one space, the text and "\r\n", the last line included.
    EXPECT_EQ(ReadBytes(file), "13:04:05.006 Device Found\r\n");
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_TRUE(Leftovers(file).empty());

    // Later lines follow in order, each with its own time; text outside ASCII is
    // written in Windows-1252, one byte a character, and what it lacks becomes "?".
    clock.setWallTime(LocalTime(9, 5, 7, 42));
    // The three characters cover the cases: the euro sign becomes byte 0x80, the accented e
    // becomes 0xE9, and the Chinese character has no place in Windows-1252 and becomes "?".
    log.AddLine(QStringLiteral("Software Version:1.0.0.0 \u20ac\u00e9\u4e00"));
    log.OnSave();
    // The second save writes the whole log again, so the first line appears once, still with its
    // old stamp.
    EXPECT_EQ(ReadBytes(file),
              "13:04:05.006 Device Found\r\n"
              "09:05:07.042 Software Version:1.0.0.0 \x80\xe9?\r\n");
    EXPECT_EQ(log.List()->topLevelItem(1)->text(0), QStringLiteral("09:05:07.042"));
}

TEST_F(LogPage, TheDialogIsAskedForATextFileInTheSharedLogFolder) {
    log.AddLine(QStringLiteral("Device Found"));
    chosen.clear();  // cancelled
    log.OnSave();
    // The log folder does not exist yet: the dialog starts in its own default folder.
    ASSERT_EQ(requests.size(), 1u);
    // A folder that does not exist is not handed to the dialog, and it is not created for it
    // either.
    EXPECT_EQ(requests[0].startFolder, QString());
    EXPECT_EQ(requests[0].filter, QStringLiteral("Text File (*.txt)"));
    EXPECT_EQ(requests[0].defaultSuffix, QStringLiteral("txt"));
    EXPECT_EQ(requests[0].parent, &log);

    const fs::path logFolder = folder / "Vantorel" / "Talvo" / "log";
    fs::create_directories(logFolder);
    // The folder exists now and the same page object finds it, so the lookup happens at each save
    // and is not remembered. The path is passed with a slash at its end.
    log.OnSave();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].startFolder, QString::fromStdString(logFolder.string() + "/"));
    // Cancelling writes nothing and shows nothing.
    EXPECT_TRUE(Leftovers({}).empty());
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(LogPage, ClearAndSaveAreEnabledExactlyWhileTheLogHoldsLines) {
    EXPECT_FALSE(log.ClearButton()->isEnabled());
    EXPECT_FALSE(log.SaveButton()->isEnabled());
    EXPECT_EQ(log.BuildText(), QString());

    log.AddLine(QStringLiteral("Device Found"));
    log.AddLine(QStringLiteral("Device Found"));
    EXPECT_TRUE(log.ClearButton()->isEnabled());
    EXPECT_TRUE(log.SaveButton()->isEnabled());

    // Clearing must switch both buttons off again as well as empty the list.
    log.ClearButton()->click();
    EXPECT_FALSE(log.ClearButton()->isEnabled());
    EXPECT_FALSE(log.SaveButton()->isEnabled());
    EXPECT_EQ(log.List()->topLevelItemCount(), 0);
    EXPECT_EQ(log.BuildText(), QString());

    log.AddLine(QStringLiteral("Device Found"));
    EXPECT_TRUE(log.ClearButton()->isEnabled());
    EXPECT_TRUE(log.SaveButton()->isEnabled());
    // The text holds just the line added after the clearing; the two earlier ones must not come
    // back.
    EXPECT_EQ(log.BuildText(), QStringLiteral("13:04:05.006 Device Found\r\n"));
}

TEST_F(LogPage, AnEmptyLogSavesAnEmptyFile) {
    const fs::path file = folder / "empty.txt";
    WriteBytes(file, "older text\r\n");
    chosen = QString::fromStdString(file.string());
    // Called directly, because the Save button is disabled while the log is empty and a click
    // would do nothing.
    log.OnSave();
    // `ReadBytes` also returns an empty string for a missing file, so the file's existence is
    // checked separately.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(ReadBytes(file), "");
}

TEST_F(LogPage, SavingOverAFileReplacesItWithoutAsking) {
    const fs::path file = folder / "over.txt";
    // The old file has 5002 bytes and the new text 27. Writing over the start without shortening
    // the file would leave a tail of "x", which the exact comparison catches.
    WriteBytes(file, std::string(5000, 'x') + "\r\n");
    log.AddLine(QStringLiteral("Device Found"));
    chosen = QString::fromStdString(file.string());
    log.OnSave();
    EXPECT_EQ(ReadBytes(file), "13:04:05.006 Device Found\r\n");
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_TRUE(Leftovers(file).empty());
}

TEST_F(LogPage, ANewFileTakesThePermissionsTheUserAllows) {
    log.AddLine(QStringLiteral("Device Found"));
    // A new file starts from 0666 less the bits in the umask: 077 leaves 0600 and 022 leaves 0644.
    const struct {
        mode_t umask;
        fs::perms perms;
    } cases[] = {{077, fs::perms::owner_read | fs::perms::owner_write},
                 {022, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read}};
    for (const auto& c : cases) {
        // The mask is printed in decimal, so the names are new-63.txt and new-18.txt. Different
        // names matter because a file that already exists would keep its old permissions.
        const fs::path file = folder / ("new-" + std::to_string(c.umask) + ".txt");
        chosen = QString::fromStdString(file.string());
        // The umask belongs to the whole process, so it is put back right after the save, before
        // any check.
        const mode_t previous = ::umask(c.umask);
        log.OnSave();
        ::umask(previous);
        EXPECT_EQ(ReadBytes(file), "13:04:05.006 Device Found\r\n");
        EXPECT_EQ(static_cast<int>(fs::status(file).permissions()), static_cast<int>(c.perms))
            << std::oct << c.umask;
    }
    // A file that exists keeps its own permissions.
    const fs::path kept = folder / "kept.txt";
    WriteBytes(kept, "old\r\n");
    // The mode 0620 is one that neither mask above produces for a new file. Finding it after the
    // save shows that it was carried over and not made anew.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    chosen = QString::fromStdString(kept.string());
    log.OnSave();
    EXPECT_EQ(static_cast<int>(fs::status(kept).permissions()), 0620);
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(LogPage, SavingOverALinkReplacesTheFileItNames) {
    const fs::path target = folder / "real.txt";
    const fs::path link = folder / "link.txt";
    WriteBytes(target, "an older log\r\n");
    fs::create_symlink(target, link);
    log.AddLine(QStringLiteral("Device Found"));
    chosen = QString::fromStdString(link.string());
    log.OnSave();
    // Replacing the path by a renamed file would turn the link into a plain file and leave the
    // target old. The save must follow the link and replace the file behind it.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), "13:04:05.006 Device Found\r\n");
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(LogPage, ATargetThatCannotBeCreatedShowsTheBoxAndTouchesNothing) {
    const fs::path plain = folder / "plain";
    WriteBytes(plain, "a regular file\n");
    log.AddLine(QStringLiteral("Device Found"));
    // The path goes through a regular file as if it were a folder, so the system refuses to create
    // anything there, whatever the user's rights.
    chosen = QString::fromStdString((plain / "log.txt").string());
    log.OnSave();

    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Error");
    EXPECT_EQ(shown[0].text, u"Failed to write to file.");
    EXPECT_EQ(shown[0].style, 16);
    EXPECT_EQ(ReadBytes(plain), "a regular file\n");
    EXPECT_TRUE(Leftovers(plain).empty());
    // The log itself is as it was.
    EXPECT_EQ(log.BuildText(), QStringLiteral("13:04:05.006 Device Found\r\n"));
    // The lines are still there after the failure, so the user can try again with another file.
    EXPECT_TRUE(log.SaveButton()->isEnabled());
}

TEST_F(LogPage, AWriteThatFailsHalfwayKeepsTheOldFileWhole) {
    const fs::path file = folder / "kept.txt";
    const std::string old = "09:00:00.000 an older log\r\n";
    WriteBytes(file, old);
    // 200 lines of 27 bytes make 5400 bytes, far beyond the limit of 100 set below, so the write
    // is bound to break off.
    for (int i = 0; i < 200; ++i) log.AddLine(QStringLiteral("Device Found"));
    chosen = QString::fromStdString(file.string());

    // A disk that fills up after 100 bytes: the write past it fails.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the page can handle.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
    // special rights.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit applies to any file the process writes, so it is in force just for this call and
    // lifted before the checks.
    log.OnSave();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"Failed to write to file.");
    // The old text must survive whole, so the new bytes can't have gone straight into this file.
    // The check after it makes sure that no half-written file remains beside it.
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_TRUE(Leftovers(file).empty());
}

}  // namespace
