#pragma once

#include <QString>

// The program's two settings files in SettingsFolder: "Settings.ini" (window
// positions and values kept across runs) and "TempSettings.ini" (values of the
// current run; the main window deletes it at every start). Each call opens the file
// and closes it again. A write that fails is logged to the error log.
namespace shell {

QString SettingsFilePath();
QString TempSettingsFilePath();

bool WriteSetting(const QString& section, const QString& key, const QString& value);
QString ReadSetting(const QString& section, const QString& key,
                    const QString& defaultValue = QString());

bool WriteTempSetting(const QString& section, const QString& key, const QString& value);
QString ReadTempSetting(const QString& section, const QString& key,
                        const QString& defaultValue = QString());

// Starts a run with no values of the last one.
void DeleteTempSettings();

}  // namespace shell
