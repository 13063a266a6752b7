/*
 * Reads and writes single values in two INI files, each call through an IniFile of its own, so no
 * state is kept here between calls.
 */
#include "program/shell/SettingsFiles.h"

#include <QFile>

#include "program/shell/ErrorLog.h"
#include "program/shell/IniFile.h"
#include "program/shell/ProgramFolders.h"

namespace shell {
namespace {

// The failure is both logged and returned, so a caller that ignores the result still leaves a
// trace; the text comes from the same IniFile object that failed.
bool write(const QString& path, const QString& section, const QString& key, const QString& value) {
    IniFile file(path);
    if (file.writeString(section, key, value)) return true;
    AddErrorLogLine(QStringLiteral("Settings not saved: ") + file.errorText());
    return false;
}

}  // namespace

QString SettingsFilePath() {
    // The name is appended as it stands, so the folder has to end in a separator.
    return SettingsFolder() + "Settings.ini";
}
QString TempSettingsFilePath() {
    return SettingsFolder() + "TempSettings.ini";
}

bool WriteSetting(const QString& section, const QString& key, const QString& value) {
    return write(SettingsFilePath(), section, key, value);
}

QString ReadSetting(const QString& section, const QString& key, const QString& defaultValue) {
    return IniFile(SettingsFilePath()).readString(section, key, defaultValue);
}

bool WriteTempSetting(const QString& section, const QString& key, const QString& value) {
    return write(TempSettingsFilePath(), section, key, value);
}

QString ReadTempSetting(const QString& section, const QString& key, const QString& defaultValue) {
    return IniFile(TempSettingsFilePath()).readString(section, key, defaultValue);
}

void DeleteTempSettings() {
    // The result is dropped: a file that does not exist makes remove return false, which is no
    // error here.
    QFile::remove(TempSettingsFilePath());
}

}  // namespace shell
