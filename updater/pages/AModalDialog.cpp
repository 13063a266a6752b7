/*
 * Holds the caller of Exec in a nested event loop while the window shows; Finish stores the
 * result, hides the window and quits that loop. loop_ points at a local of Exec, so it is reset
 * before Exec returns.
 */
#include "updater/pages/AModalDialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>

namespace updater::pages {

AModalDialog::AModalDialog(QWidget* parent) : ABackgroundDialog(parent) {}

int AModalDialog::Exec() {
    result_ = 0;
    Show(1);
    QEventLoop loop;
    loop_ = &loop;
    // If the window was already finished during Show, loop_ was still null and nothing could be
    // quit; entering the loop then would leave Exec waiting behind a hidden window.
    if (isVisible()) loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
    return result_;
}

void AModalDialog::Finish(int result) {
    result_ = result;
    Show(0);
    if (loop_ != nullptr) loop_->quit();
}

void AModalDialog::closeEvent(QCloseEvent* event) {
    // Closed by its frame: not confirmed.
    event->ignore();
    Finish(0);
}

void AModalDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Finish(0);
        return;
    }
    ABackgroundDialog::keyPressEvent(event);
}

}  // namespace updater::pages
