/*
 * Puts a fixed window colour into the dialog's own palette and turns on background filling so that
 * Qt paints it.
 */
#include "program/main/DialogColour.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include "program/shell/TfrmMessages.h"

namespace shell {

void ApplyDialogColour(QWidget& dialog) {
    QPalette colours = dialog.palette();
    colours.setColor(QPalette::Window, QColor(TfrmMessages::kDialogColour));
    dialog.setPalette(colours);
    dialog.setAutoFillBackground(true);
}

}  // namespace shell
