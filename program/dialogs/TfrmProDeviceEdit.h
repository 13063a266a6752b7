#pragma once

#include <QWidget>

namespace data {
class TableCursor;
}

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// Opens the unit type 13 device editor on `table`'s current row (`add`: a new row)
// modally; `toolBox` (may be null) is refreshed after a post.
void ShowProDeviceEditor(data::TableCursor& table, data::TableCursor& types, bool add,
                         data::TableCursor* toolBox, shell::MessageBoxPresenter& presenter,
                         QWidget* parent = nullptr);

}  // namespace dialogs
