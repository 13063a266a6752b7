/*
 * Keeps settings in one REGEDIT4 text file per hive and reaches them by key path and value name.
 * Queries load and parse the whole file without a lock. Changes go through modify, which takes the
 * hive's lock file, loads the hive, runs the change on that parsed copy and hands the new text to
 * commit. commit writes a temporary file and renames it over the hive, which is what lets queries
 * do without the lock. No parsed data is kept between calls, so a change by another process is
 * seen by the next call.
 */
#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/files/WholeFile.h"
#include "platform/registry/RegHiveData.h"

namespace platform {
namespace {

// An unset variable and one set to nothing both come back empty, so defaultFolder treats them
// alike.
std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// A file descriptor closed on every path out.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller and leaves -1, so the destructor does not close it a
    // second time.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// write may take only part of the text, so done moves on by what was taken: with 10 bytes and a
// first write of 4, the next one starts at offset 4 with 6 bytes to go. An interrupted call is
// repeated; after other errors errno is left for the caller's message.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Waits until the exclusive lock is free and goes back to waiting when a signal interrupts it.
// Closing the descriptor gives the lock up, so there is no unlock call.
bool lockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

Registry::Registry() : Registry(defaultFolder()) {}

Registry::Registry(std::filesystem::path folder)
    : folder_(std::move(folder)),
      reporter_([](const std::string& text) { std::cerr << text << '\n'; }) {}

std::filesystem::path Registry::defaultFolder() {
    if (std::string home = envValue("VANTOREL_HOME"); !home.empty()) return home;
    // A relative XDG_CONFIG_HOME is passed over, as the XDG rules ask; VANTOREL_HOME is taken as
    // it stands.
    if (std::string config = envValue("XDG_CONFIG_HOME"); !config.empty() && config[0] == '/') {
        return std::filesystem::path(config) / "vantorel";
    }
    std::string home = envValue("HOME");
    if (home.empty()) {
        // No HOME (a service, a bare environment): the account's home folder.
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[4096];
        // A return of 0 with a null found means that there is no such account, so both are tested.
        // pw_dir points into buffer and has to be copied before buffer goes out of scope.
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
            home = found->pw_dir;
        }
    }
    return std::filesystem::path(home) / ".config" / "vantorel";
}

std::string_view Registry::hiveName(RegHive hive) {
    return hive == RegHive::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

// In the folder /x, CurrentUser gives /x/HKEY_CURRENT_USER.reg. modify and commit append .lock,
// .bad and .tmp to this path, which keeps those files in the same folder, so the renames need not
// cross file systems.
std::filesystem::path Registry::hivePath(RegHive hive) const {
    return folder_ / (std::string(hiveName(hive)) + ".reg");
}

void Registry::setReporter(std::function<void(const std::string&)> reporter) {
    reporter_ = std::move(reporter);
}

void Registry::setCommitHook(std::function<void()> hook) {
    commitHook_ = std::move(hook);
}

// Returns the code it was given, so a caller can record the text and return in one statement. A
// plain NotFound or InvalidData does not pass through here and leaves the earlier text in place.
RegResult Registry::fail(RegResult result, std::string message) {
    lastError_ = std::move(message);
    return result;
}

// Fills data from disk and, when asked, rawText with the exact text of the file, which modify
// needs to see whether anything changed. On failure rawText stays as it was and data is not to be
// used.
RegResult Registry::load(RegHive hive, RegHiveData& data, std::string* rawText) {
    const std::filesystem::path path = hivePath(hive);
    std::string text;
    int error = ReadWholeFile(path, text);
    // A missing file counts as an empty hive, not as an error, so the first write can start from
    // it. data is reset because the caller may pass one that was already used.
    if (error == ENOENT) {
        data = RegHiveData();
        if (rawText != nullptr) rawText->clear();
        return RegResult::Success;
    }
    if (error != 0) {
        return fail(RegResult::AccessDenied, path.string() + ": " + WholeFileErrorText(error));
    }
    std::string parseError;
    if (!data.parse(text, hiveName(hive), parseError)) {
        return fail(RegResult::RegistryCorrupt, path.string() + " is damaged (" + parseError + ")");
    }
    if (rawText != nullptr) *rawText = std::move(text);
    return RegResult::Success;
}

// Runs change under the hive's lock and writes only when it returns Success and the text differs.
// The lock is held until the return, so change must not start another modification of the same
// hive: that would open a second descriptor and wait forever for this one. The other hive has a
// lock of its own.
RegResult Registry::modify(RegHive hive, const std::function<RegResult(RegHiveData&)>& change) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return fail(RegResult::AccessDenied, folder_.string() + ": " + ec.message());

    // The lock file beside the hive serialises read-modify-write across processes
    // (and threads: every operation opens its own descriptor).
    const std::filesystem::path lockPath = hivePath(hive).string() + ".lock";
    // A separate file is locked because commit replaces the hive by rename: a lock on the hive
    // itself would stay with the old file while another process opened the new one.
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0 || !lockFile(lock.get())) {
        return fail(RegResult::AccessDenied, lockPath.string() + ": " + errnoText(errno));
    }

    RegHiveData data;
    std::string before;
    RegResult loaded = load(hive, data, &before);
    if (loaded == RegResult::RegistryCorrupt) {
        // Never overwrite a damaged hive: keep it for the user, then start afresh.
        const std::filesystem::path path = hivePath(hive);
        // rename replaces an earlier .bad file, so only the latest damaged hive is kept.
        const std::filesystem::path aside = path.string() + ".bad";
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            return fail(RegResult::RegistryCorrupt,
                        lastError_ + "; cannot move it aside: " + errnoText(errno));
        }
        if (reporter_) {
            reporter_("settings store: " + lastError_ + "; kept as " + aside.string() +
                      ", starting a new one");
        }
        // The hive file has been moved away, so this load takes the missing-file path and clears
        // what the failed parse may have left in data.
        loaded = load(hive, data, &before);
    }
    if (loaded != RegResult::Success) return loaded;

    RegResult result = change(data);
    if (result != RegResult::Success) return result;
    std::string after = data.format(hiveName(hive));
    // Compares with the text as it was read, not with the parsed settings: a file laid out
    // differently from what format produces is rewritten even when change did nothing.
    if (after == before) return RegResult::Success;
    return commit(hive, after);
}

// Replaces the hive in a fixed order: write, sync, close, rename. Renaming before the sync could
// leave a hive after a crash whose contents never reached the disk. The hive's lock must be held,
// because its writers share one .tmp name.
RegResult Registry::commit(RegHive hive, const std::string& text) {
    const std::filesystem::path path = hivePath(hive);
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        // A temporary file left by a writer that died is simply replaced.
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (fd.get() < 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
            // Saved at once, since unlink may change errno before the message is built.
            int error = errno;
            ::unlink(temp.c_str());
            return fail(RegResult::CannotWrite, temp.string() + ": " + errnoText(error));
        }
        // Closed by hand because close can still report a write error, which the destructor would
        // drop.
        if (::close(fd.release()) != 0) {
            int error = errno;
            ::unlink(temp.c_str());
            return fail(RegResult::CannotWrite, temp.string() + ": " + errnoText(error));
        }
    }
    if (commitHook_) commitHook_();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(RegResult::CannotWrite, path.string() + ": " + errnoText(error));
    }
    // The rename itself must reach the disk too.
    Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here does not fail the write, as readers already see the new hive.
    if (dir.get() >= 0) ::fsync(dir.get());
    return RegResult::Success;
}

RegResult Registry::openKey(RegHive hive, std::string_view path) {
    std::string key;
    if (!RegHiveData::normalisePath(path, key)) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    RegHiveData data;
    if (RegResult loaded = load(hive, data, nullptr); loaded != RegResult::Success) return loaded;
    return data.hasKey(key) ? RegResult::Success : RegResult::NotFound;
}

RegResult Registry::createKey(RegHive hive, std::string_view path) {
    std::string key;
    if (!RegHiveData::normalisePath(path, key)) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    return modify(hive, [&](RegHiveData& data) {
        data.createKey(key);
        return RegResult::Success;
    });
}

RegResult Registry::deleteKeyTree(RegHive hive, std::string_view path) {
    std::string key;
    // A path that is empty or made of backslashes only normalises to the hive root, which is
    // refused here.
    if (!RegHiveData::normalisePath(path, key) || key.empty()) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    return modify(hive, [&](RegHiveData& data) {
        return data.eraseTree(key) ? RegResult::Success : RegResult::NotFound;
    });
}

RegResult Registry::readValue(RegHive hive, std::string_view path, std::string_view name,
                              RegValue& out) {
    std::string key;
    if (!RegHiveData::normalisePath(path, key)) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    RegHiveData data;
    if (RegResult loaded = load(hive, data, nullptr); loaded != RegResult::Success) return loaded;
    RegHiveData::Values* values = data.findKey(key);
    RegValue* value = values != nullptr ? RegHiveData::findValue(*values, name) : nullptr;
    if (value == nullptr) return RegResult::NotFound;
    // Copied, because value points into the local data, which ends with this call.
    out = *value;
    return RegResult::Success;
}

RegResult Registry::readString(RegHive hive, std::string_view path, std::string_view name,
                               std::string& out) {
    RegValue value;
    RegResult result = readValue(hive, path, name, value);
    if (result != RegResult::Success) return result;
    // Types are not converted: a Dword asked for as a string gives InvalidData and leaves out as
    // it was.
    if (value.type != RegType::String) return RegResult::InvalidData;
    out = std::move(value.text);
    return RegResult::Success;
}

RegResult Registry::readDword(RegHive hive, std::string_view path, std::string_view name,
                              std::uint32_t& out) {
    RegValue value;
    RegResult result = readValue(hive, path, name, value);
    if (result != RegResult::Success) return result;
    if (value.type != RegType::Dword) return RegResult::InvalidData;
    out = value.dword;
    return RegResult::Success;
}

RegResult Registry::writeString(RegHive hive, std::string_view path, std::string_view name,
                                std::string_view text) {
    // A string value ends at its terminator; one inside could not be read back.
    if (text.find('\0') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return fail(RegResult::InvalidParameter, "text holds a zero character");
    }
    std::string key;
    if (!RegHiveData::normalisePath(path, key)) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    // The key, its missing parents and the value are made in one locked pass, so other processes
    // never see the new key without its value.
    return modify(hive, [&](RegHiveData& data) {
        RegHiveData::setValue(data.createKey(key),
                              RegValue{std::string(name), RegType::String, std::string(text), 0});
        return RegResult::Success;
    });
}

RegResult Registry::writeDword(RegHive hive, std::string_view path, std::string_view name,
                               std::uint32_t value) {
    if (name.find('\0') != std::string_view::npos) {
        return fail(RegResult::InvalidParameter, "name holds a zero character");
    }
    std::string key;
    if (!RegHiveData::normalisePath(path, key)) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    return modify(hive, [&](RegHiveData& data) {
        RegHiveData::setValue(data.createKey(key),
                              RegValue{std::string(name), RegType::Dword, std::string(), value});
        return RegResult::Success;
    });
}

RegResult Registry::deleteValue(RegHive hive, std::string_view path, std::string_view name) {
    std::string key;
    if (!RegHiveData::normalisePath(path, key)) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    return modify(hive, [&](RegHiveData& data) {
        RegHiveData::Values* values = data.findKey(key);
        RegValue* value = values != nullptr ? RegHiveData::findValue(*values, name) : nullptr;
        if (value == nullptr) return RegResult::NotFound;
        // findValue returns a pointer into the vector, and its distance from data() is the index:
        // the third value gives begin() + 2.
        values->erase(values->begin() + (value - values->data()));
        return RegResult::Success;
    });
}

RegResult Registry::enumSubKeys(RegHive hive, std::string_view path,
                                std::vector<std::string>& names) {
    std::string key;
    if (!RegHiveData::normalisePath(path, key)) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    RegHiveData data;
    if (RegResult loaded = load(hive, data, nullptr); loaded != RegResult::Success) return loaded;
    // Tells a missing key from one that has no sub-keys, which gives Success and an empty list.
    if (!data.hasKey(key)) return RegResult::NotFound;
    names = data.subKeys(key);
    return RegResult::Success;
}

RegResult Registry::enumValues(RegHive hive, std::string_view path, std::vector<RegValue>& values) {
    std::string key;
    if (!RegHiveData::normalisePath(path, key)) {
        return fail(RegResult::InvalidParameter, "bad key path");
    }
    RegHiveData data;
    if (RegResult loaded = load(hive, data, nullptr); loaded != RegResult::Success) return loaded;
    RegHiveData::Values* found = data.findKey(key);
    if (found == nullptr) {
        if (!key.empty()) return RegResult::NotFound;
        values.clear();
        return RegResult::Success;
    }
    values.clear();
    for (const RegValue& value : *found) {
        // The default value moves to the front and the others keep their order: b, unnamed, a in
        // the file comes out as unnamed, b, a.
        if (value.name.empty())
            values.insert(values.begin(), value);
        else
            values.push_back(value);
    }
    return RegResult::Success;
}

}  // namespace platform
