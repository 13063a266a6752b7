#include "program/shell/QtFileChooser.h"

#include <QFileDialog>
#include <QStringList>

namespace shell {

QString QtFileChooser::openFileName(const FileChoice& choice) {
    return Run(choice, false);
}

QString QtFileChooser::saveFileName(const FileChoice& choice) {
    return Run(choice, true);
}

QString QtFileChooser::Run(const FileChoice& choice, bool save) {
    QFileDialog dialog(parent_, QString(), choice.startFolder, choice.filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(choice.defaultExtension);
    // Overwriting asks first (DontConfirmOverwrite stays off); the dialog has no
    // read-only box to hide and keeps its size grip.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setSizeGripEnabled(true);
    if (!choice.fileName.isEmpty()) dialog.selectFile(choice.fileName);
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

}  // namespace shell
