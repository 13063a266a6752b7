#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace updater::pages {

// The open-file dialog of the updater's pages, replaceable by tests.
class OpenFileChooser {
  public:
    struct Request {
        QWidget* parent = nullptr;
        QString startFolder;  // empty: the dialog's own default folder
        QStringList filters;  // "Firmware Packages (*.dfp)", ...; the first is the default
    };
    // The chosen full path, or an empty text when the user cancelled.
    using Function = std::function<QString(const Request&)>;

    static QString Choose(const Request& request);
    // A null function goes back to the desktop's dialog.
    static void SetFunction(Function function);
};

}  // namespace updater::pages
