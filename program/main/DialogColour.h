#pragma once

class QWidget;

namespace shell {

// Gives a dialog of the main program the dialogs' own background colour, filled
// behind every child.
void ApplyDialogColour(QWidget& dialog);

}  // namespace shell
