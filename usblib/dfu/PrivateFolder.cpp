#include "usblib/dfu/PrivateFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace dfu {
namespace {

namespace fs = std::filesystem;

// A folder without its mark is one being made (for a moment) or one whose maker
// died before marking it; only the latter gets this old.
constexpr auto kUnmarkedAge = std::chrono::hours(1);

void removeAll(const std::string& path) {
    std::error_code error;
    fs::remove_all(path, error);  // links inside are removed, never followed
}

// What a maker that died between making the folder and marking it leaves: nothing,
// or only the mark under its temporary name, no longer locked. A folder holding
// anything else may be a user's that merely looks like ours, so it stays.
bool isHalfMade(const fs::path& folder) {
    const std::string halfMark = std::string(PrivateFolder::kOwnerMark) + "-";
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    if (error) return false;
    std::size_t entries = 0;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (++entries > 1 || name.size() != halfMark.size() + 6 || name.rfind(halfMark, 0) != 0)
            return false;
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!free) return false;
    }
    return !error;
}

bool isOurs(const fs::path& folder) {
    const std::string name = folder.filename().string();
    if (name.size() != std::string(PrivateFolder::kPrefix).size() + 6 ||
        name.rfind(PrivateFolder::kPrefix, 0) != 0)
        return false;
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid();
}

}  // namespace

std::string PrivateFolder::TemporaryFolder() {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error || folder.empty()) return {};
    std::string text = folder.string();
    if (text.back() != '/') text += '/';
    return text;
}

PrivateFolder::PrivateFolder() {
    const std::string temporary = TemporaryFolder();
    if (temporary.empty()) return;
    std::string folder = temporary + kPrefix + "XXXXXX";
    if (!::mkdtemp(folder.data())) return;  // mode 0700, a name nobody could foresee
    folder += '/';
    // The mark is locked before it gets its name: whoever finds it by that name
    // finds it locked for as long as we live.
    std::string mark = folder + kOwnerMark + "-XXXXXX";
    const int fd = ::mkostemp(mark.data(), O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 ||
        ::rename(mark.c_str(), (folder + kOwnerMark).c_str()) != 0) {
        if (fd >= 0) ::close(fd);
        removeAll(folder);
        return;
    }
    path_ = folder;
    owner_ = fd;
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    removeAll(path_);  // still locked meanwhile, so nobody else clears it under us
    ::close(owner_);
}

std::size_t PrivateFolder::RemoveAbandoned() {
    const std::string temporary = TemporaryFolder();
    if (temporary.empty()) return 0;
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(temporary, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path folder = it->path();
        if (!isOurs(folder)) continue;
        const int fd = ::open((folder / kOwnerMark).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            std::error_code ageError;
            const auto changed = fs::last_write_time(folder, ageError);
            if (!ageError && fs::file_time_type::clock::now() - changed > kUnmarkedAge &&
                isHalfMade(folder)) {
                removeAll(folder);
                ++removed;
            }
            continue;
        }
        // The lock is free only when the owner is gone; held while we clear, it
        // keeps a second cleaner off.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeAll(folder);
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace dfu
