/*
 * Asks for the path to save to, through the installed function if there is one and otherwise
 * through a modal QFileDialog.
 */
#include "updater/pages/SaveFileChooser.h"

#include <QFileDialog>

namespace updater::pages {
namespace {

SaveFileChooser::Function& installed() {
    static SaveFileChooser::Function function;
    return function;
}

QString ChooseOnDesktop(const SaveFileChooser::Request& request) {
    QFileDialog dialog(request.parent, QString(), request.startFolder, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user type the name of a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Both a cancelled dialog and an empty selection come back as an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace

QString SaveFileChooser::Choose(const Request& request) {
    // GUI thread only, like every dialog.
    if (installed()) return installed()(request);
    return ChooseOnDesktop(request);
}

void SaveFileChooser::SetFunction(Function function) {
    installed() = std::move(function);
}

}  // namespace updater::pages
