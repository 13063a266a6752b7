/*
 * Translates serial port names into device paths by trying several sources in turn. Names are
 * first checked and upper-cased, so lookups ignore case, and the number parsed on the way supplies
 * the final fallback. The override map is shared by all callers and guarded by a mutex; the other
 * sources are read afresh on each call.
 */
#include "server/core/transport/ComPortTable.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "server/core/service/RegistryHelpers.h"

std::mutex ComPortTable::mutex_;
std::map<std::string, std::string> ComPortTable::overrides_;

namespace {

// "COMn" with n from 1, upper-cased; none for anything else.
std::optional<std::string> canonicalName(const std::string& name, unsigned& number) {
    // Nine characters leave at most six digits, so the number cannot exceed 999999 and the
    // arithmetic below cannot overflow.
    if (name.size() < 4 || name.size() > 9) return std::nullopt;
    std::string upper;
    for (char c : name)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (upper.compare(0, 3, "COM") != 0) return std::nullopt;
    number = 0;
    for (std::size_t i = 3; i < upper.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(upper[i]))) return std::nullopt;
        number = number * 10 + static_cast<unsigned>(upper[i] - '0');
    }
    if (number == 0) return std::nullopt;
    return upper;
}

std::optional<std::string> fromEnvironment(const std::string& name) {
    const char* table = std::getenv(ComPortTable::kEnvironmentVariable);
    if (table == nullptr) return std::nullopt;
    std::string_view rest(table);
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        // Moves on before the entry is examined, so a malformed entry can be skipped with continue
        // without looping forever.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) continue;
        unsigned number = 0;
        const auto entryName = canonicalName(std::string(entry.substr(0, equals)), number);
        // An entry with nothing after the equals sign is passed over, and a later entry for the
        // same name can still match.
        if (entryName && *entryName == name && equals + 1 < entry.size()) {
            return std::string(entry.substr(equals + 1));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ComPortTable::resolve(const std::string& name) {
    unsigned number = 0;
    const auto canonical = canonicalName(name, number);
    if (!canonical) return std::nullopt;
    {
        // The lock covers only the map lookup and the copy of its result, not the slower
        // environment and registry reads.
        std::lock_guard lock(mutex_);
        auto found = overrides_.find(*canonical);
        if (found != overrides_.end()) return found->second;
    }
    if (auto path = fromEnvironment(*canonical)) return path;
    char stored[kMaxRegistryText + 1] = {};
    readRegistryString(kSettingsSubKey, *canonical, "", stored, sizeof stored);
    // Only an absolute path is accepted from the settings; anything else falls through to the
    // numbered device.
    if (stored[0] == '/') return std::string(stored);
    // COM3 becomes /dev/ttyS2. The number is at least 1 here, so the subtraction cannot wrap.
    return "/dev/ttyS" + std::to_string(number - 1);
}

void ComPortTable::setOverride(const std::string& name, const std::string& path) {
    unsigned number = 0;
    const auto canonical = canonicalName(name, number);
    if (!canonical) return;
    std::lock_guard lock(mutex_);
    overrides_[*canonical] = path;
}

void ComPortTable::clearOverrides() {
    std::lock_guard lock(mutex_);
    overrides_.clear();
}
