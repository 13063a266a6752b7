/*
 * Resolves the running program's folder through /proc/self/exe, so the working directory does not
 * matter when the server file's version is read.
 */
#include "server/core/text/VersionText.h"

#include <filesystem>
#include <system_error>

#include "platform/version/FileVersion.h"

std::string serverVersionText() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return platform::fileVersionText(self.parent_path() / kServerFileName);
}
