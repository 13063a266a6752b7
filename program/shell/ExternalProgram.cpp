#include "program/shell/ExternalProgram.h"

#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/clock/Clock.h"
#include "program/shell/EventWait.h"

namespace shell {
namespace {

constexpr auto kLongestWait = std::chrono::milliseconds(10000);
constexpr auto kShortestWait = std::chrono::milliseconds(1000);

}  // namespace

bool IsProcessRunning(const QString& name) {
    const bool wholePath = name.contains(u'/');
    const std::string wanted = name.toStdString();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        // Fails for processes of other users and for those that have ended.
        const std::filesystem::path exe =
            std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (linkError) continue;
        if ((wholePath ? exe.string() : exe.filename().string()) == wanted) return true;
    }
    return false;
}

bool RunExternalProgram(const QString& path) {
    platform::Clock& clock = platform::Clock::current();
    const auto start = clock.now();
    const QString program = QFileInfo(path).absoluteFilePath();
    // No working folder of its own: it runs in ours, as a program opened by the shell does.
    const bool started = QProcess::startDetached(program, {});
    if (!started) return false;
    // The system names a process by the file it runs, links resolved.
    const QString running = QFileInfo(program).canonicalFilePath();

    // The updater needs a moment to show its window; the program stays usable meanwhile.
    WaitWithMessagesUntil(start + kLongestWait, [&] { return running.isEmpty() || !IsProcessRunning(running); });
    WaitWithMessagesUntil(start + kShortestWait);
    return true;
}

}  // namespace shell
