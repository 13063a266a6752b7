/*
 * Checks a lock that is known by name and lets one holder in at a time, across processes and
 * between objects of one process. The fixture points XDG_RUNTIME_DIR at a fresh folder, which
 * forked children inherit, so both sides meet at the same lock file. tryAcquire answers acquired,
 * held elsewhere or failed, and a failure comes with an error text.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/instance/InstanceLock.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A private runtime folder for the test process.
class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vtlockXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(InstanceLockTest, HeldByAnotherProcessIsRefusedAndFreedWhenThatProcessDies) {
    // The child's byte tells the parent that the lock has been tried; without it the parent could
    // get there first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock lock("OrvantaServe");
        char result = lock.tryAcquire() == InstanceLock::Result::kAcquired ? 'A' : 'F';
        (void)!write(ready[1], &result, 1);
        for (;;) pause();  // holds the lock until killed
    }
    // With its own write end open, the parent's read would block for good if the child died before
    // writing.
    close(ready[1]);
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    close(ready[0]);
    ASSERT_EQ(result, 'A');

    InstanceLock lock("OrvantaServe");
    EXPECT_EQ(lock.tryAcquire(), InstanceLock::Result::kHeldElsewhere);
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(lock.errorText().empty());

    kill(child, SIGKILL);
    int status = 0;
    // The kill takes effect in its own time; once the child is reaped, whatever it held open is
    // closed, so the retry cannot come too early.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(lock.tryAcquire(), InstanceLock::Result::kAcquired);
    EXPECT_TRUE(lock.held());

    // And the other way round: a second process is refused while we hold it.
    pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        InstanceLock other("OrvantaServe");
        // _exit leaves without running destructors or the parent's remaining tests, and the code
        // carries the answer back.
        _exit(other.tryAcquire() == InstanceLock::Result::kHeldElsewhere ? 0 : 1);
    }
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(InstanceLockTest, ReleaseHandsTheLockOnWithinTheProcess) {
    InstanceLock first("Flashmere");
    InstanceLock second("Flashmere");
    InstanceLock unrelated("Orvanta");
    ASSERT_EQ(first.tryAcquire(), InstanceLock::Result::kAcquired);
    // Asking again while holding succeeds but is not counted: the one release below is enough to
    // let second in.
    EXPECT_EQ(first.tryAcquire(), InstanceLock::Result::kAcquired);
    EXPECT_EQ(second.tryAcquire(), InstanceLock::Result::kHeldElsewhere);
    EXPECT_EQ(unrelated.tryAcquire(), InstanceLock::Result::kAcquired);
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.tryAcquire(), InstanceLock::Result::kAcquired);
}

TEST_F(InstanceLockTest, LockFileLivesInAPrivateRuntimeFolder) {
    fs::path folder = root_ / "vantorel";
    ASSERT_TRUE(fs::create_directory(folder));
    fs::permissions(folder, fs::perms(0755));

    InstanceLock lock("../odd name/");
    ASSERT_EQ(lock.tryAcquire(), InstanceLock::Result::kAcquired);
    EXPECT_EQ(lock.path().parent_path(), folder);
    // Slashes and the space become underscores and another goes in front of the leading dots, so
    // the name cannot lead out of the folder.
    EXPECT_EQ(lock.path().filename().string(), "_.._odd_name_.lock");
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(InstanceLockTest, FolderThatIsNotAFolderFailsWithAReason) {
    fs::path target = root_ / "elsewhere";
    fs::create_directory(target);
    // The link leads to a real folder, yet is refused: the runtime folder must not be a link.
    fs::create_directory_symlink(target, root_ / "vantorel");
    InstanceLock lock("OrvantaServe");
    EXPECT_EQ(lock.tryAcquire(), InstanceLock::Result::kFailed);
    EXPECT_NE(lock.errorText().find("vantorel"), std::string::npos);
    EXPECT_FALSE(lock.held());
}

TEST(InstanceLockFolder, WithoutARuntimeDirectoryTheUsersTmpFolderIsUsed) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because unsetenv may invalidate the pointer from getenv.
    std::string keep = saved ? saved : "";
    unsetenv("XDG_RUNTIME_DIR");
    fs::path folder = InstanceLock::runtimeFolder();
    if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    EXPECT_EQ(folder, fs::path("/tmp/vantorel-" + std::to_string(getuid())));
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace platform
