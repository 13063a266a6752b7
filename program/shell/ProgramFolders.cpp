/*
 * Works out the program's folders and hands them to the windows. The constructor joins the three
 * base folders to their fixed subfolders, and fromEnvironment() finds those bases from the running
 * process and the user's environment. A single object guarded by a mutex holds the result:
 * current() builds it on first use unless install() has put one there, and the free functions at
 * the end read it and return copies.
 */
#include "program/shell/ProgramFolders.h"

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace shell {
namespace {

// An empty folder comes out as "/", the file system root, so callers put in their fallback before
// this step.
QString withSeparator(QString folder) {
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

QString environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// The link /proc/self/exe names the running executable whatever the working directory is. If it
// cannot be read, "./" ties the install folder to the working directory instead.
QString runningProgramFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return QStringLiteral("./");
    return QString::fromStdString(exe.parent_path().string());
}

std::mutex installedMutex;
std::unique_ptr<ProgramFolders> installed;

}  // namespace

ProgramFolders::ProgramFolders(const QString& exeFolder, const QString& dataHome,
                               const QString& documentsHome)
    : exeFolder_(withSeparator(exeFolder)),
      settingsFolder_(withSeparator(dataHome) + "vantorel/Orvanta/1.0/"),
      documentFolder_(withSeparator(documentsHome) + "Vantorel/Orvanta/") {}

ProgramFolders ProgramFolders::fromEnvironment() {
    // XDG: a data folder that is not absolute is to be ignored.
    QString dataHome = environment("XDG_DATA_HOME");
    // An unset variable reads as an empty string, so this one test covers unset, empty and
    // relative values.
    if (!dataHome.startsWith(u'/')) dataHome = environment("HOME") + "/.local/share";
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = environment("HOME") + "/Documents";
    return ProgramFolders(runningProgramFolder(), dataHome, documents);
}

const ProgramFolders& ProgramFolders::current() {
    std::lock_guard lock(installedMutex);
    // Runs with the mutex held, so fromEnvironment() must not call current() or install(): the
    // mutex is not recursive.
    if (!installed) installed = std::make_unique<ProgramFolders>(fromEnvironment());
    return *installed;
}

// Replaces the object that current() refers to, so it belongs before the first use of the folders;
// a reference taken earlier does not outlive this call.
void ProgramFolders::install(const ProgramFolders& folders) {
    std::lock_guard lock(installedMutex);
    installed = std::make_unique<ProgramFolders>(folders);
}

QString ExeFolder() {
    return ProgramFolders::current().exeFolder();
}
QString DatabaseFolder() {
    return ProgramFolders::current().databaseFolder();
}
QString FirmwareFolder() {
    return ProgramFolders::current().firmwareFolder();
}
QString HelpFolder() {
    return ProgramFolders::current().helpFolder();
}
QString SettingsFolder() {
    return ProgramFolders::current().settingsFolder();
}
QString DataFolder() {
    return ProgramFolders::current().dataFolder();
}
QString DataTempFolder() {
    return ProgramFolders::current().dataTempFolder();
}
QString DocumentFolder() {
    return ProgramFolders::current().documentFolder();
}

}  // namespace shell
