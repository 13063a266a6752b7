#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "program/data/FieldValue.h"

namespace data {
class ExternalDeviceTables;
class TableCursor;
}  // namespace data

namespace shell {
class MessageBoxPresenter;
}

class QPushButton;
class QTableWidget;

namespace dialogs {

// "Device Toolbox Editor": the devices of one unit model's table as a read-only list,
// with "Add", "Edit" and "Delete".
class TfrmDeviceEdit final : public QDialog {
  public:
    // Opens the record editor of the unit's type on the list's table: a new row (`add`)
    // or the current one.
    using EditorOpener = std::function<void(data::TableCursor& table, bool add)>;

    explicit TfrmDeviceEdit(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Shows `table` (opened when closed, unfiltered) for unit type `unitType` (2 or 13).
    // `toolBox` is the tool box's table, refreshed after a delete; `devicesChanged` is
    // called after a delete and after the record editor closed, so the tool box's tree
    // follows. Throws DatabaseError when the table cannot be read.
    void Bind(data::TableCursor& table, int unitType, data::TableCursor* toolBox,
              EditorOpener openEditor, std::function<void()> devicesChanged);

    // Rebuilds the rows from the table, keeping the current row.
    void Reload();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void AddClicked();
    void EditClicked();
    void DeleteClicked();
    void RowChosen(int row);
    void UpdateButtons();
    void ShowError(const std::exception& error);

    shell::MessageBoxPresenter& presenter_;
    data::TableCursor* table_ = nullptr;
    data::TableCursor* toolBox_ = nullptr;
    EditorOpener openEditor_;
    std::function<void()> devicesChanged_;
    std::string makeColumn_;
    std::string nameColumn_;
    QTableWidget* grid_;
    QPushButton* btnEdit_;
    QPushButton* btnDelete_;
    bool loading_ = false;
};

// Opens "Device Toolbox Editor" on the device list of `tables` for unit type `unitType`
// (2 or 13; nothing for another). Its "Add" and "Edit" open "Device Edit" (type 2) or the
// type 13 editor. `devicesChanged` is called whenever the devices may have changed: the
// tool box then fills its tree again.
void ShowDeviceList(data::ExternalDeviceTables& tables, int unitType,
                    shell::MessageBoxPresenter& presenter, QWidget* parent,
                    const std::function<void()>& devicesChanged);

// The tool box's "Edit Device": opens the record editor of unit type `unitType` on the
// row of the tool box's own table whose type, make and model are given (nothing when it
// has none), then calls `devicesChanged`.
void EditToolBoxDevice(data::ExternalDeviceTables& tables, int unitType,
                       const data::FieldValue& type, const data::FieldValue& make,
                       const data::FieldValue& model, shell::MessageBoxPresenter& presenter,
                       QWidget* parent, const std::function<void()>& devicesChanged);

}  // namespace dialogs
