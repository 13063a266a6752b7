/*
 * Defines ShowProDeviceEditor with an empty body, so a call returns at once.
 */
#include "program/dialogs/TfrmProDeviceEdit.h"

namespace dialogs {

void ShowProDeviceEditor(data::TableCursor&, data::TableCursor&, bool, data::TableCursor*,
                         shell::MessageBoxPresenter&, QWidget*) {}

}  // namespace dialogs
