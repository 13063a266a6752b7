/*
 * Keeps a dialog's chosen page button in the temporary settings, with Remember writing each change
 * and Restore playing it back.
 */
#include "program/dialogs/shared/ActivePageButton.h"

#include <QStackedWidget>

#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/shell/SettingsFiles.h"

namespace dialogs {

void ActivePageButton::Remember(controls::PageButtonGroup& group, const QString& section) {
    // The section is captured by value because the callback outlives this call.
    group.OnChange = [section](int index) {
        shell::WriteTempSetting(section, kKey, QString::number(index));
    };
}

void ActivePageButton::Restore(controls::PageButtonGroup& group, const QString& section) {
    // Read before anything is chosen: every choice writes the setting.
    bool number = false;
    const int index = shell::ReadTempSetting(section, kKey, QStringLiteral("0")).toInt(&number);
    group.SetItemIndex(0);
    // Text that is not a number leaves the first button chosen.
    if (number) group.SetItemIndex(index);
}

}  // namespace dialogs
