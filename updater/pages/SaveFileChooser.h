#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace updater::pages {

// The save-file dialog of the updater's pages, replaceable by tests. It never asks
// before an existing file is overwritten: the pages replace their files whole.
class SaveFileChooser {
  public:
    struct Request {
        QWidget* parent = nullptr;
        QString startFolder;    // empty: the dialog's own default folder
        QString filter;         // "Text File (*.txt)"
        QString defaultSuffix;  // "txt", added when the user types none
    };
    // The chosen path, or an empty text when the user cancelled.
    using Function = std::function<QString(const Request&)>;

    static QString Choose(const Request& request);
    // A null function goes back to the desktop's dialog.
    static void SetFunction(Function function);
};

}  // namespace updater::pages
