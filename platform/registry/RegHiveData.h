#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace platform {

// One hive in memory and its REGEDIT4 text form. Keys are kept flat by path below
// the hive ("" is the hive itself); every parent of a key is a key of its own.
class RegHiveData {
  public:
    // Orders paths without regard to ASCII case, each parent directly before its
    // children, so the sub-keys of a key are one contiguous range.
    struct PathLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using Values = std::vector<RegValue>;

    RegHiveData() { keys_.try_emplace(std::string()); }

    // Splits at backslashes and drops empty components. False for names the file
    // could not hold (control characters).
    static bool normalisePath(std::string_view path, std::string& out);

    bool hasKey(const std::string& path) const;
    // Creates the key and its parents, keeping the spelling of existing ones.
    Values& createKey(const std::string& path);
    Values* findKey(const std::string& path);
    // Removes the key and everything below it; false when it did not exist.
    bool eraseTree(const std::string& path);
    std::vector<std::string> subKeys(const std::string& path) const;

    static RegValue* findValue(Values& values, std::string_view name);
    static void setValue(Values& values, RegValue value);

    // Parses REGEDIT4 text of the hive named `hive`; on failure `error` says where.
    bool parse(std::string_view text, std::string_view hive, std::string& error);
    std::string format(std::string_view hive) const;

  private:
    std::map<std::string, Values, PathLess> keys_;
};

}  // namespace platform
