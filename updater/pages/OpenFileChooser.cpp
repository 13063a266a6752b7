/*
 * Asks for an existing file, through the installed function if there is one and otherwise through
 * a modal QFileDialog.
 */
#include "updater/pages/OpenFileChooser.h"

#include <QFileDialog>

namespace updater::pages {
namespace {

// A function-local static, built at the first call and shared by Choose and SetFunction.
OpenFileChooser::Function& installed() {
    static OpenFileChooser::Function function;
    return function;
}

QString ChooseOnDesktop(const OpenFileChooser::Request& request) {
    QFileDialog dialog(request.parent, QString(), request.startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filters);
    // constFirst needs a list that is not empty, hence the check; without filters the dialog keeps
    // its own.
    if (!request.filters.isEmpty()) dialog.selectNameFilter(request.filters.constFirst());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace

QString OpenFileChooser::Choose(const Request& request) {
    // GUI thread only, like every dialog.
    if (installed()) return installed()(request);
    return ChooseOnDesktop(request);
}

void OpenFileChooser::SetFunction(Function function) {
    installed() = std::move(function);
}

}  // namespace updater::pages
