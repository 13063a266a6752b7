/*
 * Supplies texts, message boxes, the product version and folder paths. The global functions fetch
 * what belongs to the process, such as the installed presenter, the running program's path or the
 * environment, and leave the work to functions in the namespace that take it as an argument and
 * can be called with other values.
 */
#include "updater/core/UpdaterHelpers.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/version/FileVersion.h"
#include "updater/core/MessagePresenter.h"
#include "updater/core/StringTable.h"
#include "updater/core/UpdaterStrings.h"

platform::UString LoadResString(unsigned id) {
    return updater::StringTable(updater::updaterStrings()).Load(id);
}

int ShowMessage(const platform::UString& caption, const platform::UString& text, int style) {
    return updater::MessagePresenter::Current()->ShowMessage(caption, text, style);
}

platform::UString GetProductVersion() {
    const std::string program = updater::RunningProgramPath();
    if (program.empty()) return platform::UString();
    return updater::ProductVersionOf(program);
}

std::string GetCommonDataFolder(std::string_view subFolder) {
    return updater::CommonDataFolderUnder(updater::CommonDataBase(), subFolder);
}

std::string GetModuleSubfolder() {
    return updater::ModuleSubfolderOf(updater::RunningProgramPath());
}

namespace updater {

platform::UString ProductVersionOf(const std::filesystem::path& program) {
    std::array<std::uint16_t, 4> parts{};
    if (platform::readFileVersion(program, parts) != platform::FileVersionResult::Found) {
        return platform::UString();
    }
    platform::UString text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += u'.';
        for (char digit : std::to_string(parts[i])) text += static_cast<char16_t>(digit);
    }
    return text;
}

std::string CommonDataFolderUnder(std::string_view base, std::string_view subFolder) {
    std::string folder(base);
    // A base given with its closing separator must not double it.
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += "/Vantorel/Talvo/";
    folder += subFolder;
    return folder;
}

std::string ModuleSubfolderOf(std::string_view programPath) {
    const std::size_t slash = programPath.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    // The slash itself is kept: for "/opt/app/updater" slash is 8 and the first 9 characters,
    // "/opt/app/", are returned.
    return std::string(programPath.substr(0, slash + 1));
}

std::string CommonDataBase() {
    const char* configured = std::getenv("VANTOREL_COMMON_DATA");
    if (configured != nullptr && configured[0] != '\0') return configured;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over and HOME is tried next, since the result would otherwise
    // depend on the current directory.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share";
    return std::string();
}

std::string RunningProgramPath() {
    // No fixed limit: the link is read again with more room until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        // readlink cuts a long target without an error and adds no terminating zero. A length
        // equal to the buffer size may therefore be a cut path: 256 bytes read into 256 are read
        // again with room for 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace updater
