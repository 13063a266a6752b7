#pragma once

class QWidget;

// Windows remember where they were under their object name: the main window in
// "Settings.ini" across runs, dialogs in "TempSettings.ini" for the current run.
namespace shell {

void SaveFormPosition(const QWidget& form);
void RestoreFormPosition(QWidget& form, bool withSize);
void SaveFormTempPosition(const QWidget& form);
void RestoreFormTempPosition(QWidget& form, bool withSize);

}  // namespace shell
