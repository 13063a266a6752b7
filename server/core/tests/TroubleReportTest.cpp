/*
 * Follows a trouble report from LogMessage to the installed sink, and checks what the handler does
 * with a report: write a log record, show a box, or ask a question and return an exit code. The
 * LogMessage tests swap the sink and inspect what reaches it. The handler tests call the handler
 * directly, with a real log file and a mocked presenter, and read the file back to see what was
 * logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "server/core/service/LogFile.h"
#include "server/core/service/LogMessage.h"
#include "server/core/service/TroubleReportHandler.h"
#include "server/core/tests/RecordingTroubleSink.h"

namespace {

namespace fs = std::filesystem;
using Icon = TroubleReportPresenter::BoxIcon;

TEST(LogMessage, CutsTitleAndTextTo127Characters) {
    ScopedTroubleSink sink;
    const std::string longText(200, 't');
    // 130 two-byte characters: the cut counts characters, not bytes.
    std::string accented;
    for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";
    LogMessage(std::string(130, 'T'), longText, 4);
    LogMessage("KDPProtocol", accented, 1);
    LogMessage("SendKDP", 1, "Send failed on %s: %d", "COM3", -5);

    auto reports = sink->reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].title, std::string(127, 'T'));
    EXPECT_EQ(reports[0].text, std::string(127, 't'));
    EXPECT_EQ(reports[0].level, 4);
    // 127 characters of two bytes each give 254 bytes; a cut at 127 bytes would have split a
    // character in half.
    EXPECT_EQ(reports[1].text.size(), 127u * 2u);
    EXPECT_EQ(reports[2].title, "SendKDP");
    EXPECT_EQ(reports[2].text, "Send failed on COM3: -5");
    EXPECT_EQ(reports[2].level, 1);
}

TEST(LogMessage, WithoutASinkGoesToStandardError) {
    // The old sink is kept and put back at the end, so later tests in this process report where
    // they did before.
    auto previous = installTroubleReportSink(nullptr);
    ::testing::internal::CaptureStderr();
    LogMessage("Log File", "Unable to Append to Log File!!!", 4);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[4] Log File: Unable to Append to Log File!!!\n");
    installTroubleReportSink(previous);
}

class MockPresenter : public TroubleReportPresenter {
  public:
    MOCK_METHOD(void, showBox, (const std::string&, const std::string&, BoxIcon), (override));
    MOCK_METHOD(bool, askExitQuestion, (), (override));
};

// Gives each test an empty folder with its own log. The presenter is a strict mock, so a box or
// question that the test did not announce fails it.
class TroubleReportHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run at the same time out of
        // each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("trouble-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Records left by an earlier run under the same name would otherwise be counted by
        // loggedMessages.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        log_.emplace(folder_.string(), "OrvantaServe");
    }
    void TearDown() override {
        // The log object is destroyed first, so that it does not outlive the folder its file is
        // in.
        log_.reset();
        fs::remove_all(folder_);
    }

    // The message part of each log record (after the time stamp), trailing spaces cut.
    std::vector<std::string> loggedMessages() const {
        std::ifstream in(log_->Path(), std::ios::binary);
        std::string content(std::istreambuf_iterator<char>(in), {});
        std::vector<std::string> messages;
        // A record is 92 bytes: 22 before the message, 68 of message and 2 after it. An incomplete
        // record at the end is left out.
        for (std::size_t at = 0; at + 92 <= content.size(); at += 92) {
            std::string text = content.substr(at + 22, 68);
            // For a message of spaces only the search gives npos, and adding 1 wraps to 0, so the
            // whole text is erased.
            text.erase(text.find_last_not_of(' ') + 1);
            messages.push_back(text);
        }
        return messages;
    }

    fs::path folder_;
    std::optional<CLogFile> log_;
    ::testing::StrictMock<MockPresenter> presenter_;
};

TEST_F(TroubleReportHandlerTest, EachLevelLogsAndShowsAsItsTableSays) {
    struct Case {
        int level;
        std::optional<std::string> logged;
        std::optional<std::string> boxText;
        // Used only where boxText is set. Levels 7 and -1 lie outside the known range and are
        // treated like level 1: logged without a prefix, no box.
        Icon icon;
    } cases[] = {
        {0, std::nullopt, std::nullopt, Icon::Information},
        {1, "lost link", std::nullopt, Icon::Information},
        {2, std::nullopt, "lost link", Icon::Information},
        {3, "Warning: lost link", "Warning: lost link", Icon::Warning},
        {4, "Error: lost link", "Error: lost link", Icon::Warning},
        {7, "lost link", std::nullopt, Icon::Information},
        {-1, "lost link", std::nullopt, Icon::Information},
    };
    TroubleReportHandler handler(&*log_, presenter_, "Orvanta Protocol Server");
    std::vector<std::string> expectedLog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        if (c.boxText) EXPECT_CALL(presenter_, showBox("SendKDP", *c.boxText, c.icon));
        EXPECT_EQ(handler.handle({c.level, "SendKDP", "lost link"}), std::nullopt);
        ::testing::Mock::VerifyAndClearExpectations(&presenter_);
        if (c.logged) expectedLog.push_back(*c.logged);
        // Comparing the whole log after each case also shows that levels 0 and 2 add no record.
        EXPECT_EQ(loggedMessages(), expectedLog);
    }
}

TEST_F(TroubleReportHandlerTest, CriticalReportShowsTheEndTextAsksAndEndsWithCodeOne) {
    TroubleReportHandler handler(&*log_, presenter_, "Orvanta Protocol Server");
    const std::string boxText =
        "Critical: out of memory\t\t\n\nThe Orvanta Protocol Server cannot function and\n will "
        "terminate after you press the OK button.";
    // The answer does not affect the result: the handler returns 1 either way. The sequence
    // requires the box to come before the question.
    for (bool answer : {true, false}) {
        ::testing::InSequence order;
        EXPECT_CALL(presenter_, showBox("KDPProtocol", boxText, Icon::Error));
        EXPECT_CALL(presenter_, askExitQuestion()).WillOnce(::testing::Return(answer));
        EXPECT_EQ(handler.handle({5, "KDPProtocol", "out of memory"}), 1);
        ::testing::Mock::VerifyAndClearExpectations(&presenter_);
    }
    // Both passes of the loop write to the same log, hence two equal records.
    EXPECT_EQ(loggedMessages(),
              (std::vector<std::string>{"Critical: out of memory", "Critical: out of memory"}));
}

TEST_F(TroubleReportHandlerTest, LogFailureReportIsABoxWithoutALogLine) {
    // What the log posts when it fails: by then it is disabled, so only the box remains.
    TroubleReportHandler handler(nullptr, presenter_, "Orvanta Protocol Server");
    EXPECT_CALL(presenter_,
                showBox("Log File", "Error: Unable to Append to Log File!!!", Icon::Warning));
    EXPECT_EQ(handler.handle({4, "Log File", "Unable to Append to Log File!!!"}), std::nullopt);
}

}  // namespace
