/*
 * Keeps at most one import notice up. The guarded pointer turns null once Qt deletes the closed
 * window, and Show then builds a new one.
 */
#include "program/main/ImportNotice.h"

namespace shell {

void ImportNotice::Show() {
    if (window_) return;
    window_ = new TfrmImportMessage(mainWindow_);
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->setWindowModality(Qt::ApplicationModal);
    if (mainWindow_) {
        const QRect frame = mainWindow_->frameGeometry();
        window_->move(frame.center() - window_->rect().center());
    }
    window_->show();
}

void ImportNotice::Hide() {
    if (window_) window_->close();
}

}  // namespace shell
