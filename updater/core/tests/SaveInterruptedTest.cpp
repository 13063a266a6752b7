#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "updater/core/AHardwareDatabase.h"
#include "updater/core/AtomicFileWriter.h"
#include "updater/core/tests/HardwareFileFixture.h"

extern char** environ;

namespace {

using updater::testing::ModelXml;
using updater::testing::Record;

class SaveInterruptedTest : public updater::testing::HardwareFileTest {
  protected:
    ~SaveInterruptedTest() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (fromChild_ >= 0) ::close(fromChild_);
    }

    // Starts the child that saves the database and stops in the middle of it.
    void StartChild() {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        const std::string program = UPDATER_SAVE_CHILD;
        const std::string file = File().string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()),
                        nullptr};
        const int spawned =
            ::posix_spawn(&child_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        fromChild_ = pipe[0];
        ASSERT_EQ(spawned, 0);
    }

    // The child's word that it is inside the save; false when it ended instead.
    bool WaitForChildInsideSave() {
        pollfd ready{fromChild_, POLLIN, 0};
        if (::poll(&ready, 1, 60000) != 1) return false;
        char word = 0;
        return ::read(fromChild_, &word, 1) == 1 && word == 'W';
    }

    pid_t child_ = -1;
    int fromChild_ = -1;
};

TEST_F(SaveInterruptedTest, AProcessKilledInTheMiddleOfASaveLeavesTheOldFile) {
    std::string original =
        "<?xml version=\"1.0\"?>\n<HardwareList>\n\t<HardwareType Name=\"Headset\">\n"
        "\t\t<Manufacturer Name=\"Acme\">\n";
    for (int i = 0; i < 40; ++i)
        original += "\t\t\t" + ModelXml("Model " + std::to_string(i)) + "\n";
    original += "\t\t</Manufacturer>\n\t</HardwareType>\n</HardwareList>\n";
    ASSERT_GT(original.size(), 2 * updater::AtomicFileWriter::kPieceSize);
    Write(original);

    StartChild();
    ASSERT_TRUE(WaitForChildInsideSave());
    // Part of the new file is written beside the old one.
    std::uintmax_t partial = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        if (entry.path() != File()) partial = entry.file_size();
    }
    EXPECT_EQ(partial, updater::AtomicFileWriter::kPieceSize);

    ASSERT_EQ(::kill(child_, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child_, &status, 0), child_);
    child_ = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(Read(), original);
    AHardwareDatabase database(File());
    database.Enumerate();
    EXPECT_EQ(database.records().size(), 40u);
    // The leftover of the killed save does not stand in the way of the next one.
    database.Add(Record(u"Headset", u"Acme", u"After"));
    EXPECT_EQ(database.records().size(), 41u);
}

}  // namespace
