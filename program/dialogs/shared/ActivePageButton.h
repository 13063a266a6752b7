#pragma once

#include <QString>

namespace controls {
class PageButtonGroup;
}

namespace dialogs {

// The page a dialog's page buttons last chose in this run: "ActivePageButton" in
// "TempSettings.ini", under the dialog's class name.
class ActivePageButton {
  public:
    static inline const QString kKey = QStringLiteral("ActivePageButton");

    // Every choice of `group` from now on is written under `section`.
    static void Remember(controls::PageButtonGroup& group, const QString& section);
    // Chooses the first button, then the one kept under `section`, which shows its page;
    // an index the group does not have leaves the first.
    static void Restore(controls::PageButtonGroup& group, const QString& section);
};

}  // namespace dialogs
