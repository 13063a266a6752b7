#pragma once

#include <QString>
#include <functional>
#include <string>

class QLineEdit;
class QWidget;

namespace data {
class TableCursor;
}  // namespace data

namespace dialogs {

// What both device editors do on OK once their row holds the user's values: the checks
// in their order, the post, and the editor's and the tool box's tables read again. A
// failure is shown through `error` (its text and the control to focus) and keeps the
// row's edits; false then, and the editor stays open.
class DeviceRowPost {
  public:
    using ErrorBox = std::function<void(const QString& text, QWidget* focus)>;

    static bool Post(data::TableCursor& table, data::TableCursor* toolBox,
                     const std::string& typeColumn, QWidget* type, QLineEdit* make,
                     QLineEdit* model, const ErrorBox& error);
    // An editor going without OK: a row in edit or insert goes back to what it was.
    static void Cancel(data::TableCursor* table);
};

}  // namespace dialogs
