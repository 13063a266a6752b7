#pragma once

#include <QString>
#include <memory>

#include "program/shell/MessageBoxPresenter.h"

// Every question, warning and error the program shows goes through ShowMessageBox.
namespace shell {

// Shows `text` with `caption`; `flags` add one icon and one button set (51: warning
// with Yes, No and Cancel; 52: warning with Yes and No; 68: information with Yes
// and No; 16: error with OK). With `modal` it waits and returns the answer (Yes and
// Continue 6, No 7, Cancel 2, OK 1); without, or while a box is already up, it shows
// the box on top and returns -1. The text is shown as it stands.
int ShowMessageBox(const QString& text, const QString& caption, int flags, bool modal = true);

// The presenter of the run: a headless one writing to stderr until one is set.
MessageBoxPresenter& messagePresenter();
void installMessagePresenter(std::unique_ptr<MessageBoxPresenter> presenter);

}  // namespace shell
