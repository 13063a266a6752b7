#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class RegHiveData;

// The settings store: registry hives kept as REGEDIT4 text files, one per hive, in
// the store's folder. Every operation reads the hive from disk, since other
// processes write it too; a change is a locked read-modify-write that replaces the
// file whole, so readers always see one complete version.
//
// Key paths are separated by backslashes and start below the hive
// ("Software\Vantorel\Orvanta"); empty components are ignored, so a trailing
// backslash does no harm. Key and value names compare without regard to ASCII case,
// as the registry's do. Strings are UTF-8. The empty value name is the key's
// default value ("@" in the file).

enum class RegHive { CurrentUser, ClassesRoot };

// The registry's own result numbers, so callers can pass them on unchanged.
enum class RegResult : std::int32_t {
    Success = 0,
    NotFound = 2,            // no such key or value
    AccessDenied = 5,        // the hive or its folder cannot be read or created
    InvalidData = 13,        // the value has another type than the one asked for
    InvalidParameter = 87,   // bad key path, value name or text
    MoreData = 234,          // the value is longer than the caller can take
    CannotWrite = 1013,      // the new hive could not be written
    RegistryCorrupt = 1015,  // the hive file is not a readable REGEDIT4 file
};

enum class RegType : std::uint32_t { String = 1, Dword = 4 };

struct RegValue {
    std::string name;  // empty: the default value
    RegType type = RegType::String;
    std::string text;         // RegType::String
    std::uint32_t dword = 0;  // RegType::Dword

    bool operator==(const RegValue&) const = default;
};

class Registry {
  public:
    // The folder named by the environment (see defaultFolder).
    Registry();
    explicit Registry(std::filesystem::path folder);

    // $VANTOREL_HOME, else $XDG_CONFIG_HOME/vantorel, else $HOME/.config/vantorel.
    static std::filesystem::path defaultFolder();
    static std::string_view hiveName(RegHive hive);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path hivePath(RegHive hive) const;

    // Success when the key exists.
    RegResult openKey(RegHive hive, std::string_view path);
    // Creates the key and its missing parents; Success when it exists afterwards.
    RegResult createKey(RegHive hive, std::string_view path);
    // Removes the key with all its sub-keys and values. The hive root stays.
    RegResult deleteKeyTree(RegHive hive, std::string_view path);

    RegResult readValue(RegHive hive, std::string_view path, std::string_view name, RegValue& out);
    RegResult readString(RegHive hive, std::string_view path, std::string_view name,
                         std::string& out);
    RegResult readDword(RegHive hive, std::string_view path, std::string_view name,
                        std::uint32_t& out);
    // Writes create the key when it is missing.
    RegResult writeString(RegHive hive, std::string_view path, std::string_view name,
                          std::string_view text);
    RegResult writeDword(RegHive hive, std::string_view path, std::string_view name,
                         std::uint32_t value);
    RegResult deleteValue(RegHive hive, std::string_view path, std::string_view name);

    // Sub-key names in alphabetical order (ignoring case).
    RegResult enumSubKeys(RegHive hive, std::string_view path, std::vector<std::string>& names);
    // Values in the order the file keeps them, the default value first.
    RegResult enumValues(RegHive hive, std::string_view path, std::vector<RegValue>& values);

    // What went wrong in the last failing operation of this object, for messages.
    // Applies several changes to one hive as one locked read-modify-write: the file
    // is written once, and not at all when the changes leave it as it was.
    // Paths inside `change` are in RegHiveData's form (see normalisePath).
    RegResult update(RegHive hive, const std::function<RegResult(RegHiveData&)>& change) {
        return modify(hive, change);
    }

    const std::string& lastError() const { return lastError_; }

    // A damaged hive is moved aside as "<hive>.reg.bad" before a write starts a new
    // one; the reporter hears of it (standard error unless set).
    void setReporter(std::function<void(const std::string&)> reporter);
    // Tests: runs once the temporary file is complete and synced, before it
    // replaces the hive.
    void setCommitHook(std::function<void()> hook);

  private:
    RegResult load(RegHive hive, RegHiveData& data, std::string* rawText);
    RegResult modify(RegHive hive, const std::function<RegResult(RegHiveData&)>& change);
    RegResult commit(RegHive hive, const std::string& text);
    RegResult fail(RegResult result, std::string message);

    std::filesystem::path folder_;
    std::string lastError_;
    std::function<void(const std::string&)> reporter_;
    std::function<void()> commitHook_;
};

}  // namespace platform
