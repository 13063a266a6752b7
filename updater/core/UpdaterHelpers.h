#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text/UString.h"

// The small free functions every window and service of the updater uses. They
// hold no state of their own.

// Text `id` of the updater's string table in US English; empty when there is none.
platform::UString LoadResString(unsigned id);

// A box without owner window through the installed presenter; returns the button
// pressed. `style` takes the box styles of MessageBoxStyle.h.
int ShowMessage(const platform::UString& caption, const platform::UString& text, int style);

// The product version from the version record the build puts into the program
// ("1.0.0.0"); empty when the program carries none.
platform::UString GetProductVersion();

// The folder for data all users of the updater share, followed by "Vantorel/Talvo/"
// and `subFolder` (callers pass it with its closing separator, like "log/"). The
// base is $VANTOREL_COMMON_DATA when set, else the XDG data folder. Not created here.
// Paths are the file system's bytes.
std::string GetCommonDataFolder(std::string_view subFolder);

// The folder of the running program, ending with its separator; callers append
// their own sub folder (such as "firmware/").
std::string GetModuleSubfolder();

namespace updater {

// What the functions above do for a given program file, base folder or program path.
platform::UString ProductVersionOf(const std::filesystem::path& program);
std::string CommonDataFolderUnder(std::string_view base, std::string_view subFolder);
std::string ModuleSubfolderOf(std::string_view programPath);

// The base of GetCommonDataFolder: $VANTOREL_COMMON_DATA, else $XDG_DATA_HOME when it
// is absolute, else $HOME/.local/share; empty when none of them is known.
std::string CommonDataBase();

// The full path of the running program; empty when it cannot be read.
std::string RunningProgramPath();

}  // namespace updater
