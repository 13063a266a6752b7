/*
 * Shows the re-plug request as a modal box that Close can end while Show is still blocked in exec.
 */
#include "updater/app/QtReplugPrompt.h"

#include <QMessageBox>

#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"

void QtReplugPrompt::Show(const platform::UString& caption, const platform::UString& text) {
    if (!visible_) {
        ShowMessage(caption, text, updater::kBoxIconWarning | updater::kBoxOk);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromStdU16String(caption),
                    QString::fromStdU16String(text), QMessageBox::Ok);
    box_ = &box;
    box.exec();
    box_ = nullptr;
}

void QtReplugPrompt::Close() {
    // With no box open box_ is null, and the call does nothing.
    if (box_) box_->done(QMessageBox::Ok);
}
