/*
 * Drives CLogFile against real files in a temporary folder and checks the bytes left on disk, the
 * record count and the trouble reports. The fixture gives each test its own folder and a sink that
 * collects reports. Records are fixed at 92 bytes, so sizes and offsets in the assertions are
 * multiples of that number. Several tests write the log file themselves before constructing
 * CLogFile, because the constructor takes its starting count from what is already there. The
 * failure tests put an obstacle in the file system and expect one report, or none when the log
 * could not be opened at all.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "server/core/service/LogFile.h"
#include "server/core/tests/RecordingTroubleSink.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as two bytes, which the offset arithmetic depends on. A file that cannot
// be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A record the way a test can write it without the class under test.
std::string record(const std::string& text90) {
    // The text must be at most 90 bytes: a longer one would wrap the unsigned subtraction and make
    // the string constructor throw.
    return text90 + std::string(90 - text90.size(), ' ') + "\r\n";
}

class LogFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name keeps tests running in parallel out of each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("logfile-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left files under the same name, and old records
        // would change the counts.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path logPath() const { return folder_ / "OrvantaServe.LOG"; }

    fs::path folder_;
    ScopedTroubleSink reports_;
};

// The last case is 94 bytes of UTF-8 but 91 once encoded: 88 letters, one byte each for the two
// accented characters, and z. The cut at 90 therefore drops only the z.
TEST_F(LogFileTest, RecordsAreNinetyBytesOfTextThenCrLf) {
    const std::string ninety(90, 'x');
    const std::string ninetyFive = std::string(90, 'y') + "12345";
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {ninety, ninety + "\r\n"},
        {ninetyFive, std::string(90, 'y') + "\r\n"},
        {"Initialized", "Initialized" + std::string(79, ' ') + "\r\n"},
        {"", std::string(90, ' ') + "\r\n"},
        // Windows-1252 in the file; the cut counts encoded bytes.
        {std::string(88, 'a') + "\xC3\xA9\xE2\x80\x93z", std::string(88, 'a') + "\xE9\x96\r\n"},
    };
    std::string expected;
    {
        // The inner scope destroys the log before its file is read back.
        CLogFile log(folder_.string(), "OrvantaServe");
        ASSERT_TRUE(log.IsEnabled());
        for (const Case& c : cases) {
            EXPECT_EQ(CLogFile::FormatRecord(c.text), c.bytes);
            log.WriteRecord(c.text);
            expected += c.bytes;
        }
        EXPECT_EQ(log.RecordCount(), std::size(cases));
    }
    EXPECT_EQ(readFile(logPath()), expected);
    EXPECT_TRUE(reports_->reports().empty());
}

TEST_F(LogFileTest, TimedRecordCarriesTheLocalWallTime) {
    const char* oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards oldTz is only
    // compared with null.
    std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    platform::ManualClock clock;  // 2007-07-01 00:00:00 UTC, 2007-06-30 20:00 in New York
    platform::ScopedClock scoped(clock);
    {
        CLogFile log(folder_.string(), "OrvantaServe");
        log.WriteTimedRecord("Initialized");
        clock.advance(std::chrono::hours(1) + std::chrono::seconds(5));
        log.LogLine("Port %d of %s", 3, std::string(100, 'z').c_str());
    }
    // An unset TZ differs from an empty one, so it is removed again and not set to an empty
    // string.
    if (oldTz) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    const std::string first = "[06/30/2007 20:00:00]-Initialized";
    // The stamp with its brackets and dash takes 22 characters and "Port 3 of " takes 10, so 58 of
    // the 100 z's fit in the 90.
    const std::string second = "[06/30/2007 21:00:05]-Port 3 of " + std::string(90 - 32, 'z');
    EXPECT_EQ(readFile(logPath()), record(first) + record(second));
}

TEST_F(LogFileTest, PurgeKeepsTheLastFourHundredRecordsThenAddsTheNewOne) {
    {
        std::ofstream out(logPath(), std::ios::binary);
        for (int i = 1; i <= 600; ++i) out << record("record " + std::to_string(i));
    }
    CLogFile log(folder_.string(), "OrvantaServe");
    ASSERT_EQ(log.RecordCount(), 600u);
    log.WriteRecord("record 601");
    // Writing to a log of 600 first reduces it to records 201 to 600, then appends: 400 + 1.
    EXPECT_EQ(log.RecordCount(), 401u);

    std::string content = readFile(logPath());
    ASSERT_EQ(content.size(), 401u * 92u);
    EXPECT_EQ(content.substr(0, 92), record("record 201"));
    EXPECT_EQ(content.substr(400 * 92), record("record 601"));
    EXPECT_FALSE(fs::exists(folder_ / "OrvantaServe.$$$"));
    EXPECT_TRUE(reports_->reports().empty());

    // The count follows the file, so the next purge comes 200 records later.
    for (int i = 602; i <= 800; ++i) log.WriteRecord("record " + std::to_string(i));
    // 401 + 199 records make 600 again, and reaching 600 does not purge; the write after it does,
    // leaving 401 to 800 ahead of the new record.
    EXPECT_EQ(fs::file_size(logPath()), 600u * 92u);
    log.WriteRecord("record 801");
    EXPECT_EQ(readFile(logPath()).substr(0, 92), record("record 401"));
}

TEST_F(LogFileTest, PartialRecordLeftByACrashIsCutAway) {
    {
        std::ofstream out(logPath(), std::ios::binary);
        out << record("whole") << "half a rec";
    }
    CLogFile log(folder_.string(), "OrvantaServe");
    // 102 bytes hold one whole record and 10 stray bytes. The next record has to start at offset
    // 92, or every later one would be out of step.
    EXPECT_EQ(log.RecordCount(), 1u);
    log.WriteRecord("next");
    EXPECT_EQ(readFile(logPath()), record("whole") + record("next"));
}

TEST_F(LogFileTest, UnopenableLogStaysDisabledWithoutAReport) {
    CLogFile log((folder_ / "missing").string(), "OrvantaServe");
    EXPECT_FALSE(log.IsEnabled());
    // Writing to a disabled log is allowed and does nothing; the missing folder is not created
    // either.
    log.WriteRecord("lost");
    log.LogLine("lost %d", 1);
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    EXPECT_TRUE(reports_->reports().empty());
}

TEST_F(LogFileTest, FailedPurgeLeavesTheLogWholeDisablesAndReports) {
    {
        std::ofstream out(logPath(), std::ios::binary);
        for (int i = 1; i <= 600; ++i) out << record("record " + std::to_string(i));
    }
    CLogFile log(folder_.string(), "OrvantaServe");
    // A folder in the purge copy's place makes it impossible to create.
    fs::create_directory(folder_ / "OrvantaServe.$$$");
    log.WriteRecord("record 601");
    // The first failure has already disabled the log, so this write adds neither a record nor a
    // second report.
    log.WriteRecord("record 602");

    EXPECT_FALSE(log.IsEnabled());
    EXPECT_EQ(fs::file_size(logPath()), 600u * 92u);
    auto reports = reports_->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, 4);
    EXPECT_EQ(reports[0].title, "Log File");
    EXPECT_EQ(reports[0].text, "Unable to open temp KDP log purge file!!!");
}

TEST_F(LogFileTest, FailedWriteDisablesAndReports) {
    // Every write to this device fails with "no space left".
    fs::create_symlink("/dev/full", logPath());
    CLogFile log(folder_.string(), "OrvantaServe");
    // Opening the device succeeds; the failure only shows at the first write.
    ASSERT_TRUE(log.IsEnabled());
    log.WriteRecord("first");
    log.WriteRecord("second");
    EXPECT_FALSE(log.IsEnabled());
    auto reports = reports_->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, 4);
    EXPECT_EQ(reports[0].title, "Log File");
    EXPECT_EQ(reports[0].text, "Unable to Append to Log File!!!");
}

TEST_F(LogFileTest, WritersOnManyThreadsLeaveWholeRecordsThroughPurges) {
    CLogFile log(folder_.string(), "OrvantaServe");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // run.
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 250; ++i) log.WriteRecord("writer " + std::to_string(t));
        });
    }
    for (std::thread& writer : writers) writer.join();

    const std::string content = readFile(logPath());
    ASSERT_EQ(content.size() % 92, 0u);
    EXPECT_EQ(content.size() / 92, log.RecordCount());
    // Purged at the 601st and the 801st write: 400 kept + 200 since.
    EXPECT_EQ(log.RecordCount(), 600u);
    // Interleaved or torn writes would shift the text or the line end away from these fixed
    // offsets.
    for (std::size_t at = 0; at < content.size(); at += 92) {
        ASSERT_EQ(content.compare(at, 7, "writer "), 0) << at;
        ASSERT_EQ(content.compare(at + 90, 2, "\r\n"), 0) << at;
    }
    EXPECT_TRUE(reports_->reports().empty());
}

TEST_F(LogFileTest, PathsJoinTheInstallFolderAndTheName) {
    CLogFile plain(folder_.string(), "OrvantaServe");
    // A trailing slash on the folder must not be doubled in the joined path.
    CLogFile slashed(folder_.string() + "/", "Other");
    EXPECT_EQ(plain.Path(), (folder_ / "OrvantaServe.LOG").string());
    EXPECT_EQ(plain.PurgePath(), (folder_ / "OrvantaServe.$$$").string());
    EXPECT_EQ(slashed.Path(), (folder_ / "Other.LOG").string());
}

}  // namespace
