#pragma once

class QWidget;

namespace dialogs {
class DialogLauncher;
}  // namespace dialogs

namespace shell {

class MessageBoxPresenter;

// Fills the launcher's entries of the settings dialogs: each opens over `parent` with
// the window's boxes, and dialogs that open others (channel filters, the matrix's
// labels) go through the launcher itself, which must outlive them. The docked dialer,
// which lives inside the window, is the window's own.
void FillDialogEntries(dialogs::DialogLauncher& launcher, MessageBoxPresenter& presenter,
                       QWidget* parent);

}  // namespace shell
