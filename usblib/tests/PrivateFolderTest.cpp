#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "usblib/dfu/PrivateFolder.h"
#include "usblib/tests/TestFiles.h"

namespace dfu {
namespace {

namespace fs = std::filesystem;

// Another process that holds `mark` locked, as a living owner does, until killed.
class OtherOwner {
  public:
    explicit OtherOwner(const std::string& mark) {
        int said[2];
        if (::pipe(said) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(said[1], 1);
            ::execl("/usr/bin/flock", "flock", "-o", mark.c_str(), "sh", "-c",
                    "echo held; exec sleep 600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ > 0) ::setpgid(pid_, pid_);
        ::close(said[1]);
        char word[5] = {};
        held_ = pid_ > 0 && ::read(said[0], word, 4) == 4;
        ::close(said[0]);
    }
    ~OtherOwner() { kill(); }
    bool held() const { return held_; }
    // As kill -9 does: no chance to clear anything.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// A folder as a process of ours leaves it: the mark inside, a file and a folder.
fs::path leftFolder(const std::string& temporary, const std::string& name, bool marked) {
    const fs::path folder = fs::path(temporary) / name;
    fs::create_directories(folder / "pack");
    std::ofstream(folder / "pack" / "main.dfu") << "image";
    std::ofstream(folder / "Generic.dfu") << "image";
    if (marked) std::ofstream(folder / PrivateFolder::kOwnerMark);
    return folder;
}

TEST(PrivateFolder, LivesWithItsObjectAndGoesWithEverythingInIt) {
    TempFolder temporary;
    ScopedTemporaryFolder scoped(temporary.path());
    std::string path;
    {
        PrivateFolder folder;
        path = folder.Path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(temporary.path()));
        EXPECT_TRUE(fs::path(path).parent_path().filename().string().starts_with("pendrel-"));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directories(path + "pack/deeper");
        std::ofstream(path + "pack/deeper/x.dfu") << "x";
        // Its owner lives: no start clears it.
        EXPECT_EQ(PrivateFolder::RemoveAbandoned(), 0u);
        EXPECT_TRUE(fs::exists(path + "pack/deeper/x.dfu"));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(PrivateFolder, AStartClearsOnlyTheFoldersOfOursWhoseOwnerIsGone) {
    TempFolder temporary;
    ScopedTemporaryFolder scoped(temporary.path());
    const std::string& t = temporary.path();
    const fs::path dead = leftFolder(t, "pendrel-Dead01", true);
    const fs::path killed = leftFolder(t, "pendrel-Kill01", true);
    // A maker that died before marking leaves an empty folder or only the mark under
    // its temporary name; an old unmarked folder with anything else in it may be a
    // user's (a "pendrel-source" checkout) and stays.
    const fs::path oldEmpty = fs::path(t) / "pendrel-Old001";
    fs::create_directory(oldEmpty);
    const fs::path oldHalfMarked = fs::path(t) / "pendrel-Old002";
    fs::create_directory(oldHalfMarked);
    std::ofstream(oldHalfMarked / (std::string(PrivateFolder::kOwnerMark) + "-a1B2c3"));
    const fs::path usersOwn = leftFolder(t, "pendrel-source", false);
    const fs::path usersWithMarkLikeFile = fs::path(t) / "pendrel-Old003";
    fs::create_directory(usersWithMarkLikeFile);
    std::ofstream(usersWithMarkLikeFile / (std::string(PrivateFolder::kOwnerMark) + "-a1B2c3"));
    std::ofstream(usersWithMarkLikeFile / "notes.txt") << "mine";
    for (const fs::path& old : {oldEmpty, oldHalfMarked, usersOwn, usersWithMarkLikeFile})
        fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
    // Just made by a process that has not marked it yet.
    const fs::path newUnmarked = leftFolder(t, "pendrel-New001", false);
    // Not ours: other names, a file, a link to a folder elsewhere.
    const fs::path other = leftFolder(t, "other-Abcdef", true);
    const fs::path longer = leftFolder(t, "pendrel-Abcdefg", true);
    std::ofstream(fs::path(t) / "pendrel-File01") << "x";
    TempFolder elsewhere;
    const fs::path target = leftFolder(elsewhere.path(), "pendrel-Targ01", true);
    fs::create_directory_symlink(target, fs::path(t) / "pendrel-Link01");

    OtherOwner owner((killed / PrivateFolder::kOwnerMark).string());
    ASSERT_TRUE(owner.held());
    PrivateFolder ours;
    ASSERT_FALSE(ours.Path().empty());

    EXPECT_EQ(PrivateFolder::RemoveAbandoned(), 3u);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(oldEmpty));
    EXPECT_FALSE(fs::exists(oldHalfMarked));
    EXPECT_TRUE(fs::exists(usersOwn / "pack" / "main.dfu"));
    EXPECT_TRUE(fs::exists(usersWithMarkLikeFile / "notes.txt"));
    for (const fs::path& kept :
         {killed, newUnmarked, other, longer, target, fs::path(t) / "pendrel-File01",
          fs::path(t) / "pendrel-Link01", fs::path(ours.Path())})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::exists(target / "Generic.dfu"));

    owner.kill();  // kill -9: its folder stays until the next start
    EXPECT_TRUE(fs::exists(killed));
    EXPECT_EQ(PrivateFolder::RemoveAbandoned(), 1u);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(ours.Path()));
}

}  // namespace
}  // namespace dfu
