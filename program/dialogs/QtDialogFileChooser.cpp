/*
 * Runs a modal Qt file dialog for opening or saving; both go through one helper and differ only in
 * the accept mode.
 */
#include "program/dialogs/QtDialogFileChooser.h"

#include <QFileDialog>

namespace dialogs {

namespace {

QString Choose(QWidget* parent, const DialogFileRequest& request, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, QString(), request.startFolder, request.filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // Qt adds this suffix to a typed name that has none: with "rb", "unit" becomes "unit.rb".
    dialog.setDefaultSuffix(request.defaultExtension);
    // Cancelling yields the empty string that callers take as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

QString QtDialogFileChooser::OpenFileName(const DialogFileRequest& request) {
    return Choose(parent_, request, QFileDialog::AcceptOpen);
}

QString QtDialogFileChooser::SaveFileName(const DialogFileRequest& request) {
    // The save dialog asks before overwriting by itself.
    return Choose(parent_, request, QFileDialog::AcceptSave);
}

}  // namespace dialogs
