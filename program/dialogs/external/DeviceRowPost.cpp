/*
 * Checks a device row the editor has filled, posts it and reads the tables again, or cancels its
 * edits. Post stops at the first failed check, so the user meets one message at a time. Both
 * functions hold no state and work on the caller's cursors.
 */
#include "program/dialogs/external/DeviceRowPost.h"

#include <QLineEdit>
#include <exception>

#include "program/data/DatabaseError.h"
#include "program/data/TableCursor.h"

namespace dialogs {

bool DeviceRowPost::Post(data::TableCursor& table, data::TableCursor* toolBox,
                         const std::string& typeColumn, QWidget* type, QLineEdit* make,
                         QLineEdit* model, const ErrorBox& error) {
    try {
        if (table.field(typeColumn).isNull()) {
            error(QStringLiteral("Invalid device type"), type);
            return false;
        }
        if (make->text().isEmpty()) {
            error(QStringLiteral("Manufacturer field is required"), make);
            return false;
        }
        if (model->text().isEmpty()) {
            error(QStringLiteral("Model field is required"), model);
            return false;
        }
        table.post();
    } catch (const data::DatabaseError& failure) {
        // The row keeps its edits; the user may mend them or cancel.
        error(failure.isKeyViolation()
                  ? QStringLiteral("Duplicate Manufacturer / Model not allowed")
                  : QString::fromStdString(failure.what()),
              nullptr);
        return false;
    } catch (const std::exception& failure) {
        error(QString::fromStdString(failure.what()), nullptr);
        return false;
    }
    // The row is stored by now, so a failed refresh is shown but true is still returned; false
    // would keep the editor open over a finished post.
    try {
        table.refresh();
        if (toolBox != nullptr && toolBox->active()) toolBox->refresh();
    } catch (const std::exception& failure) {
        error(QString::fromStdString(failure.what()), nullptr);
    }
    return true;
}

void DeviceRowPost::Cancel(data::TableCursor* table) {
    if (table == nullptr || !table->active()) return;
    // A null, closed or merely browsing table is left alone, so a destructor can call this without
    // testing first.
    if (table->state() != data::TableCursor::State::Edit &&
        table->state() != data::TableCursor::State::Insert)
        return;
    try {
        table->cancel();
    } catch (const std::exception&) {
        // Nothing was written; the row stays as it was.
    }
}

}  // namespace dialogs
