#pragma once

#include <functional>

#include "program/shell/MessageBoxPresenter.h"

namespace client {

// Runs one command or event handler of a window. A refusal of the server (a
// ServerError), or any other failure, is shown in the program's error box (flags 16,
// title "Error") with its text as plain text, and goes no further: nothing escapes
// into the executor that delivered the event. Returns whether the command ran to its
// end; after a refused write the caller re-reads the property it wrote.
bool runServerCommand(shell::MessageBoxPresenter& presenter, const std::function<void()>& command);

// While set, a command that fails because the connection to the server is gone shows
// no box: the loss itself is reported once, by whoever set it (GUI thread only).
void setLostConnectionReportedElsewhere(bool elsewhere);

}  // namespace client
