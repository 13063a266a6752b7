#pragma once

#include <QString>

namespace shell {

// The program-wide folders, each ending with "/": the install folder the program
// runs from with its Database, Firmware and Doc folders; the per-user settings and
// data under the XDG data folder; the first folder of the document dialogs under
// the user's documents folder. Computed once at start and kept for the run.
class ProgramFolders {
  public:
    // `exeFolder`, `dataHome` (the XDG data folder) and `documentsHome` as given;
    // a missing final "/" is added.
    ProgramFolders(const QString& exeFolder, const QString& dataHome, const QString& documentsHome);

    // The running program's folder, $XDG_DATA_HOME (else ~/.local/share) and the
    // user's documents folder.
    static ProgramFolders fromEnvironment();

    // The folders of this run: fromEnvironment() unless install() set others.
    static const ProgramFolders& current();
    static void install(const ProgramFolders& folders);

    const QString& exeFolder() const { return exeFolder_; }
    QString databaseFolder() const { return exeFolder_ + "Database/"; }
    QString firmwareFolder() const { return exeFolder_ + "Firmware/"; }
    QString helpFolder() const { return exeFolder_ + "Doc/"; }
    const QString& settingsFolder() const { return settingsFolder_; }
    QString dataFolder() const { return settingsFolder_ + "Data/"; }
    QString dataTempFolder() const { return dataFolder() + "Temp/"; }
    const QString& documentFolder() const { return documentFolder_; }

  private:
    QString exeFolder_;
    QString settingsFolder_;
    QString documentFolder_;
};

// The folders of this run, by the names the windows know them.
QString ExeFolder();
QString DatabaseFolder();
QString FirmwareFolder();
QString HelpFolder();
QString SettingsFolder();
QString DataFolder();
QString DataTempFolder();
QString DocumentFolder();

}  // namespace shell
