#pragma once

#include <QString>

namespace shell {

// Starts a program file without arguments (the speakerphone updater) and, with the
// windows alive, waits while it runs, at most 10 seconds of the clock, and at least
// until 1 second has passed since the start. True when it could be started.
bool RunExternalProgram(const QString& path);

// Whether a process of this user's system runs the program `name`: a name with "/"
// is compared with the full path of each running executable, any other with the
// executable's file name.
bool IsProcessRunning(const QString& name);

}  // namespace shell
