/*
 * Lists the external devices in a grid and lets the user add, edit or delete them. The grid is a
 * copy: Reload fills it from the table cursor, and choosing a grid row moves the cursor to the
 * matching record. Each button acts on the cursor, then reloads the grid and calls
 * devicesChanged_. The editor is opened through a callback built by EditorFor, which picks the
 * form for the unit type. The free functions at the end run the list, or open the editor directly
 * on a device picked in the tool box.
 */
#include "program/dialogs/external/TfrmDeviceEdit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "program/data/DatabaseError.h"
#include "program/data/ExternalDeviceTables.h"
#include "program/data/TableCursor.h"
#include "program/dialogs/external/TfrmDatabaseEdit.h"
#include "program/dialogs/external/TfrmProDeviceEdit.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"

namespace dialogs {

TfrmDeviceEdit::TfrmDeviceEdit(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmDeviceEdit"));
    setWindowTitle(QStringLiteral("Device Toolbox Editor"));
    resize(480, 360);
    auto* column = new QVBoxLayout(this);
    grid_ = new QTableWidget(0, 3, this);
    grid_->setObjectName(QStringLiteral("grdDevices"));
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral("Device Type"), QStringLiteral("Manufacturer"), QStringLiteral("Model")});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(0, 110);
    grid_->setColumnWidth(1, 140);
    column->addWidget(grid_, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new shell::PictureButton(QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("btnAdd"));
    shell::LoadStandardButtonPictures(*add);
    auto* edit = new shell::PictureButton(QStringLiteral("Edit"), this);
    edit->setObjectName(QStringLiteral("btnEdit"));
    edit->sharePictures(*add);
    auto* remove = new shell::PictureButton(QStringLiteral("Delete"), this);
    remove->setObjectName(QStringLiteral("btnDelete"));
    remove->sharePictures(*add);
    auto* close = new shell::PictureButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->sharePictures(*add);
    btnEdit_ = edit;
    btnDelete_ = remove;
    buttons->addStretch();
    // With auto-default off, Enter pressed in the grid does not trigger one of the buttons.
    for (QPushButton* button :
         {static_cast<QPushButton*>(add), btnEdit_, btnDelete_, static_cast<QPushButton*>(close)}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, [this] { AddClicked(); });
    connect(btnEdit_, &QPushButton::clicked, this, [this] { EditClicked(); });
    connect(btnDelete_, &QPushButton::clicked, this, [this] { DeleteClicked(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A double click takes the same path as the Edit button.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (table_ != nullptr && table_->recordCount() > 0) EditClicked();
    });
    // Reload fires this signal as well while it rebuilds the grid; following it would move the
    // cursor in the middle of Reload's walk.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!loading_) RowChosen(row);
    });
    // No table is bound yet, so Edit and Delete start disabled.
    UpdateButtons();
}

void TfrmDeviceEdit::Bind(data::TableCursor& table, int unitType, data::TableCursor* toolBox,
                          EditorOpener openEditor, std::function<void()> devicesChanged) {
    table_ = &table;
    toolBox_ = toolBox;
    openEditor_ = std::move(openEditor);
    devicesChanged_ = std::move(devicesChanged);
    const bool pro = unitType == 13;
    setProperty("helpContext", pro ? 26 : 13);
    // The two unit types name these columns differently. Reload and the delete question use the
    // chosen names, so they are set before the first Reload.
    makeColumn_ = pro ? "ped_make" : "Make";
    nameColumn_ = pro ? "ped_name" : "Name";
    if (!table.active()) table.open();
    // Drops a range left on the cursor, so that the list shows all devices and not a subset.
    table.cancelRange();
    table.refresh();
    // Reload keeps the current record, so starting on the first one selects the top row.
    table.first();
    Reload();
}

// Rebuilds the grid from the table and selects the current record again, or the nearest one left.
// With no records the grid stays empty and the buttons are disabled.
void TfrmDeviceEdit::Reload() {
    if (table_ == nullptr) return;
    loading_ = true;
    // Read before the loop, which leaves the cursor at the end of the table.
    const int current = table_->recNo();
    grid_->setRowCount(0);
    int row = 0;
    for (table_->first(); !table_->eof(); table_->next(), ++row) {
        grid_->insertRow(row);
        const std::array<std::string, 3> texts = {table_->field("DevType").asText(),
                                                  table_->field(makeColumn_).asText(),
                                                  table_->field(nameColumn_).asText()};
        for (int column = 0; column < 3; ++column)
            grid_->setItem(row, column,
                           new QTableWidgetItem(
                               QString::fromStdString(texts[static_cast<std::size_t>(column)])));
    }
    // With no records the upper bound would be 0, below the lower bound 1, which std::clamp does
    // not allow.
    if (table_->recordCount() > 0) {
        // Record numbers start at 1 and grid rows at 0. If record 5 was current and only 4 are
        // left, record 4 is chosen, which is grid row 3.
        const int chosen = std::clamp(current, 1, table_->recordCount());
        table_->setRecNo(chosen);
        grid_->setCurrentCell(chosen - 1, 0);
    }
    loading_ = false;
    UpdateButtons();
}

void TfrmDeviceEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    UpdateButtons();
}

void TfrmDeviceEdit::UpdateButtons() {
    const bool rows = table_ != nullptr && table_->active() && table_->recordCount() > 0;
    btnEdit_->setEnabled(rows);
    btnDelete_->setEnabled(rows);
}

// Grid row 0 is record 1. A row of -1, which the grid gives when no cell is current, leaves the
// cursor where it is.
void TfrmDeviceEdit::RowChosen(int row) {
    if (table_ != nullptr && row >= 0 && row < table_->recordCount()) table_->setRecNo(row + 1);
}

void TfrmDeviceEdit::ShowError(const std::exception& error) {
    presenter_.showModal({QString::fromStdString(error.what()), QStringLiteral("Error"),
                          shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
}

void TfrmDeviceEdit::AddClicked() {
    if (table_ == nullptr || !openEditor_) return;
    // The opener returns nothing, so the list is reloaded and devicesChanged_ called whether the
    // editor was accepted or cancelled.
    openEditor_(*table_, true);
    Reload();
    if (devicesChanged_) devicesChanged_();
}

void TfrmDeviceEdit::EditClicked() {
    if (table_ == nullptr || !openEditor_ || table_->recordCount() == 0) return;
    // Moves the cursor to the selected row first, since the editor works on the table's current
    // record.
    RowChosen(grid_->currentRow());
    openEditor_(*table_, false);
    Reload();
    if (devicesChanged_) devicesChanged_();
}

void TfrmDeviceEdit::DeleteClicked() {
    if (table_ == nullptr || table_->recordCount() == 0) return;
    // Both the question and the deletion use the current record, so the cursor has to match the
    // selection before either.
    RowChosen(grid_->currentRow());
    const QString question =
        QStringLiteral("Delete ") + QString::fromStdString(table_->field(makeColumn_).asText()) +
        QLatin1Char(' ') + QString::fromStdString(table_->field(nameColumn_).asText()) +
        QLatin1Char('?');
    const int answer = presenter_.showModal(
        {question, QStringLiteral("Confirm"),
         shell::BoxStyle::fromFlags(shell::kBoxFlagsQuestion | shell::kBoxFlagsYesNo)});
    if (answer != shell::kBoxResultYes) return;
    // One handler covers the deletion and the tool box refresh. After an error the grid is still
    // reloaded below, so it shows what the table now holds.
    try {
        table_->deleteRecord();
        if (toolBox_ != nullptr && toolBox_->active()) toolBox_->refresh();
    } catch (const std::exception& error) {
        ShowError(error);
    }
    Reload();
    if (devicesChanged_) devicesChanged_();
}

namespace {

// The callback keeps references to tables and presenter and a plain pointer to parent, so all
// three must outlive it. The tool box's device cursor is passed along to be refreshed after a
// post.
TfrmDeviceEdit::EditorOpener EditorFor(data::ExternalDeviceTables& tables, int unitType,
                                       shell::MessageBoxPresenter& presenter, QWidget* parent) {
    return [&tables, unitType, &presenter, parent](data::TableCursor& table, bool add) {
        if (unitType == 13) {
            ShowProDeviceEditor(table, tables.types(), add, &tables.devices(), presenter, parent);
        } else {
            ShowDeviceEditor(table, tables.types(), add, unitType, &tables.devices(), presenter,
                             parent);
        }
    };
}

}  // namespace

void ShowDeviceList(data::ExternalDeviceTables& tables, int unitType,
                    shell::MessageBoxPresenter& presenter, QWidget* parent,
                    const std::function<void()>& devicesChanged) {
    if (unitType != 2 && unitType != 13) return;
    TfrmDeviceEdit form(presenter, parent);
    try {
        // The form itself is the parent of the editors it opens, so they appear above the list. It
        // outlives the callback it stores.
        form.Bind(tables.editor(), unitType, &tables.devices(),
                  EditorFor(tables, unitType, presenter, &form), devicesChanged);
    } catch (const std::exception& error) {
        presenter.showModal({QString::fromStdString(error.what()), QStringLiteral("Error"),
                             shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        return;
    }
    form.exec();
}

// Finds the device by type, manufacturer and model in the tool box's own cursor and opens the
// editor on it. If the cursor is closed or there is no match, it returns quietly, without an
// editor and without calling devicesChanged.
void EditToolBoxDevice(data::ExternalDeviceTables& tables, int unitType,
                       const data::FieldValue& type, const data::FieldValue& make,
                       const data::FieldValue& model, shell::MessageBoxPresenter& presenter,
                       QWidget* parent, const std::function<void()>& devicesChanged) {
    if (unitType != 2 && unitType != 13) return;
    data::TableCursor& table = tables.devices();
    const data::DeviceSchemaSet& set = tables.set();
    try {
        if (!table.active()) return;
        // The tool box's device cursor follows its type query: that goes to the device's
        // type first, or a device of another type than the query's current one is not found.
        data::QueryCursor& types = tables.typeQuery();
        if (types.active() && !types.fieldNames().empty()) {
            const std::string& typeColumn = types.fieldNames().front();
            // Stops on the matching type and leaves the query there, because its position decides
            // which devices locate can find.
            for (types.first(); !types.eof(); types.next())
                if (types.field(typeColumn).asInteger() == type.asInteger()) break;
        }
        if (!table.locate(
                {{set.typeColumn, type}, {set.makeColumn, make}, {set.nameColumn, model}}))
            return;
    } catch (const std::exception& error) {
        presenter.showModal({QString::fromStdString(error.what()), QStringLiteral("Error"),
                             shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        return;
    }
    // The cursor now stands on the device found, so false asks for an edit of that record and not
    // for a new one.
    EditorFor(tables, unitType, presenter, parent)(table, false);
    if (devicesChanged) devicesChanged();
}

}  // namespace dialogs
