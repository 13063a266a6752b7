/*
 * Checks waits that keep the event loop alive, the start and lookup of other programs, the
 * commands sent to a movie, and the memory text. Waits run on a manual clock that a hook moves on,
 * so ten seconds of waiting pass without that much real time and can be compared exactly. The
 * processes are real ones: copies of programs in a temporary folder, which lets a lookup by full
 * path match the test's own process and no other.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "platform/tests/TempFolder.h"
#include "program/shell/EventWait.h"
#include "program/shell/ExternalProgram.h"
#include "program/shell/MovieCommand.h"
#include "program/shell/SystemFacts.h"
#include "program/shell/tests/ShellTestSupport.h"

// The environment handed to posix_spawn; POSIX leaves its declaration to the program.
extern char** environ;

namespace shell {
namespace {

using namespace std::chrono_literals;

// Moves a manual clock on by `step` each time a wait looks at it, as time passes for
// a program that waits with its windows alive. While `holdWhile` says so (for at most
// 30 s of real time) the clock stands still: a real process the wait watches then has
// all the real time it needs on a loaded machine, whatever the count of looks.
class RunningClock {
  public:
    explicit RunningClock(std::chrono::milliseconds step, std::function<bool()> holdWhile = {})
        : scoped_(clock_), hook_([this, step, holdWhile = std::move(holdWhile)] {
              // Real time is checked first, so after the limit holdWhile is no longer asked and
              // the clock moves again: a process that never ends cannot hold the wait forever.
              if (holdWhile && std::chrono::steady_clock::now() < realLimit_ && holdWhile()) return;
              clock_.advance(step);
          }) {}
    platform::ManualClock& clock() { return clock_; }

  private:
    // The order of these members matters: the hook uses clock_ and realLimit_, so it is made last
    // and destroyed first.
    platform::ManualClock clock_;
    platform::ScopedClock scoped_;
    // Taken from the real steady clock, because the manual one stands still during a hold.
    const std::chrono::steady_clock::time_point realLimit_ = std::chrono::steady_clock::now() + 30s;
    ScopedWaitHook hook_;
};

TEST(WaitWithMessages, KeepsTheEventsGoingUntilTheClockHasMoved) {
    testing::application();
    RunningClock running(100ms);
    const auto start = running.clock().now();
    int events = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++events; });
    // An interval of 0 fires whenever the event loop runs, so any count above zero shows that the
    // wait handled events.
    ticker.start(0);
    WaitWithMessages(3);
    // Exact because 3 s is a whole number of steps, 30 of 100 ms; a step that does not divide the
    // wait would overshoot.
    EXPECT_EQ(running.clock().now() - start, 3000ms);
    EXPECT_GT(events, 0);

    // A condition ends the wait before its deadline.
    int polls = 0;
    // The condition holds at the fourth poll. The result tells the two endings apart: true for a
    // met condition, false for a passed deadline.
    EXPECT_TRUE(WaitWithMessagesUntil(running.clock().now() + 10s, [&] { return ++polls > 3; }));
    EXPECT_FALSE(WaitWithMessagesUntil(running.clock().now() + 200ms, [] { return false; }));
}

TEST(SystemFacts, MemoryInWholeMebibytesWithSeparators) {
    EXPECT_EQ(MemoryMegabytesText(536870912ull), "512");
    // 2^34 bytes / 2^20 = 16384 MiB. Parts of a mebibyte are dropped, so 1048575 bytes, one short
    // of a whole, give 0.
    EXPECT_EQ(MemoryMegabytesText(1ull << 34), "16,384");
    EXPECT_EQ(MemoryMegabytesText((1ull << 40) * 5), "5,242,880");
    EXPECT_EQ(MemoryMegabytesText(1048575), "0");
    EXPECT_EQ(MemoryMegabytesText(1000ull * 1048576), "1,000");
    EXPECT_GT(TotalPhysicalMemory(), 1ull << 24);
    EXPECT_TRUE(WindowsVersionText().startsWith("Linux "));
}

// A movie without a window that logs each SetVariable in order and answers a GetName request the
// moment InCmd is set.
class RecordingMovie final : public IMovie {
  public:
    void SetVariable(const QString& name, const QString& value) override {
        sets.append(name + "=" + value);
        variables[name] = value;
        // The reply depends on OutCmd being set already, so a sender that set InCmd first would
        // get none. OutArg goes straight into the map and does not show up in `sets`.
        if (name == "InCmd" && variables["OutCmd"] == "GetName") variables["OutArg"] = "Mic A1";
    }
    QString GetVariable(const QString& name) const override {
        auto found = variables.find(name);
        return found == variables.end() ? QString() : found->second;
    }
    void GotoLabel(const QString&) override {}
    void Play() override {}
    void SetCommandHandler(CommandHandler) override {}
    QWidget* Widget() override { return nullptr; }

    QStringList sets;
    std::map<QString, QString> variables;
};

TEST(SendMovieCommand, SetsTheReplyThenTheCommandWithItsArguments) {
    RecordingMovie movie;
    SendMovieCommand(movie, "ShowStatus", "Going Offline", "true");
    // OutCmd is written even when no reply is wanted, which clears the request of an earlier
    // command.
    EXPECT_EQ(movie.sets, QStringList({"OutCmd=", "InCmd=ShowStatus|Going Offline|true"}));
    SendMovieCommand(movie, "Name", "M1", "", "GetName");
    EXPECT_EQ(movie.GetVariable("OutArg"), "Mic A1");  // readable right after the call
    SendMovieCommand(movie, "Label", "%s|x");
    // The argument is passed on as it is, with no formatting and no escaping of the bar. The
    // closing bar belongs to the second argument, which is empty.
    EXPECT_EQ(movie.sets.last(), "InCmd=Label|%s|x|");
}

class ExternalProgramTest : public ::testing::Test {
  protected:
    // A copy of a system program under a name of the test's own.
    std::filesystem::path program(const char* system, const char* name) {
        const std::filesystem::path copy = folder_.path() / name;
        // copy_file carries over the permissions, so the copy can be run. It throws if the name is
        // taken, so a test can use a name once.
        std::filesystem::copy_file(system, copy);
        return copy;
    }
    platform::testing::TempFolder folder_;
};

TEST_F(ExternalProgramTest, RunningProcessesAreFoundByTheirFullPathOrFileName) {
    const std::filesystem::path sleeper = program("/bin/sleep", "Flashmere");
    const std::string path = sleeper.string();
    // posix_spawn wants a null-terminated array of non-const pointers; `path` has to outlive it.
    // The 30 s bound the sleeper's life should the test stop before the kill.
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(platform::testing::eventually(
        [&] { return IsProcessRunning(QString::fromStdString(path)); }));
    EXPECT_TRUE(IsProcessRunning("Flashmere"));
    // A name with a folder is compared as a full path, so neither the same file name elsewhere nor
    // "/Flashmere" matches. Case counts too.
    EXPECT_FALSE(IsProcessRunning(
        QString::fromStdString((folder_.path() / "Other" / "Flashmere").string())));
    EXPECT_FALSE(IsProcessRunning("/Flashmere"));
    EXPECT_FALSE(IsProcessRunning("flashmere"));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // waitpid has collected the process by now, so not even a zombie entry is left to be found.
    EXPECT_FALSE(IsProcessRunning(QString::fromStdString(path)));
}

TEST_F(ExternalProgramTest, AProgramThatEndsAtOnceStillTakesASecond) {
    testing::application();
    const std::filesystem::path quick = program("/bin/true", "Flashmere");
    // However long the loaded machine takes to run and end it, the wait is a second.
    RunningClock running(50ms,
                         [&] { return IsProcessRunning(QString::fromStdString(quick.string())); });
    const auto start = running.clock().now();
    // True means the program was started, not that it is still running.
    EXPECT_TRUE(RunExternalProgram(QString::fromStdString(quick.string())));
    // Twenty steps of 50 ms. The clock is held while the process is seen running, so its real run
    // time adds nothing.
    EXPECT_EQ(running.clock().now() - start, 1000ms);
}

// Ends every process running `path`.
void killAll(const std::filesystem::path& path) {
    // `path` must be the file itself, not a link to it, because /proc names the resolved file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        // Entries without a readable exe link give an empty path and are skipped, so stoi below
        // sees the numeric folder of a matching process.
        if (std::filesystem::read_symlink(entry.path() / "exe", error) != path) continue;
        ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
    }
}

TEST_F(ExternalProgramTest, AProgramThatKeepsRunningIsWaitedForTenSeconds) {
    testing::application();
    // RunExternalProgram is given a path and no arguments, so the program has to keep running
    // without any.
    const std::filesystem::path sleeper = program(TEST_SLEEPER, "Flashmere");
    // Started through a link, the process runs the file the link names.
    const std::filesystem::path link = folder_.path() / "Updater";
    std::filesystem::create_symlink(sleeper, link);
    for (const std::filesystem::path& started : {sleeper, link}) {
        SCOPED_TRACE(started.string());
        RunningClock running(250ms);
        const auto start = running.clock().now();
        EXPECT_TRUE(RunExternalProgram(QString::fromStdString(started.string())));
        EXPECT_TRUE(IsProcessRunning(QString::fromStdString(sleeper.string())));
        // Forty steps of 250 ms: the wait gives up after 10 s and leaves the program running.
        EXPECT_EQ(running.clock().now() - start, 10000ms);
        // Ends this round's process, so the lookup in the next round cannot be met by it.
        killAll(sleeper);
    }
}

TEST_F(ExternalProgramTest, AProgramThatCannotStartReturnsFalseAtOnce) {
    testing::application();
    RunningClock running(50ms);
    const auto start = running.clock().now();
    EXPECT_FALSE(RunExternalProgram(QString::fromStdString((folder_.path() / "missing").string())));
    platform::testing::writeFile(folder_.path() / "notes.txt", "not a program");
    EXPECT_FALSE(
        RunExternalProgram(QString::fromStdString((folder_.path() / "notes.txt").string())));
    // Covers both attempts together: fewer than twenty clock steps, less than the second that a
    // started program takes at least.
    EXPECT_LT(running.clock().now() - start, 1000ms);
}

}  // namespace
}  // namespace shell
