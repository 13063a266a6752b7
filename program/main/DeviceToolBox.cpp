/*
 * Shows a two-level tree of device types and their devices, filled from the tables of one unit
 * type, and hands the user's drags and edits to callbacks. Refresh empties the tree and the device
 * list together, then Fill walks a type query and, for each of its rows, a device cursor. Each
 * device node holds only an index into devices_, so tree and list must be filled and cleared as a
 * pair. Drag, double-click and the Edit Device action lead back through deviceOf, which turns the
 * current node into its tag and row.
 */
#include "program/main/DeviceToolBox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <exception>

#include "program/data/TdmMain.h"
#include "program/data/ToolBoxQueries.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/TDLLRes.h"

namespace shell {

namespace {

// The device's index among the tool box's devices, kept on its node.
constexpr int kDeviceRole = Qt::UserRole + 2;

// The names a tool box query shows, without their quote marks ("\"Make\" \"Name\"").
std::vector<std::string> ShownFields(const std::string& fields) {
    // Each quote mark flips inside, and the closing one stores the name collected since the
    // opening one. Text between pairs, such as the blank in "Make" "Name", is dropped, which gives
    // the two names Make and Name.
    std::vector<std::string> names;
    std::string current;
    bool inside = false;
    for (char c : fields) {
        if (c == '"') {
            if (inside) names.push_back(current);
            current.clear();
            inside = !inside;
        } else if (inside) {
            current += c;
        }
    }
    return names;
}

}  // namespace

DeviceToolBox::DeviceToolBox(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("tvwToolBox"));
    setHeaderHidden(true);
    setColumnCount(1);
    // A name stands within the box, never cut at its edge: the column is as wide as the
    // box, a name longer than its room ends in "...", and each node's tip tells the
    // whole name.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    if (TDLLRes::installed()) {
        const TDLLRes& resources = TDLLRes::instance();
        for (const unsigned bitmap : kImageBitmaps) {
            QPixmap picture = resources.LoadBitmap(bitmap);
            if (picture.isNull()) picture = resources.LoadBitmap(kMicrophoneBitmap);
            // An entry is added for each bitmap even when both pictures are null, so that position
            // type - 1 in images_ stays right for the types after it.
            images_.emplace_back(picture);
        }
    }

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("popToolBox"));
    actEditDevice_ = popup_->addAction(QStringLiteral("Edit Device"));
    actEditDevice_->setObjectName(QStringLiteral("actEditDevice"));
    actToolboxEditor_ = popup_->addAction(QStringLiteral("Device Toolbox Editor"));
    actToolboxEditor_->setObjectName(QStringLiteral("actDeviceToolboxEditor"));
    connect(actEditDevice_, &QAction::triggered, this, [this] { EditSelected(); });
    connect(actToolboxEditor_, &QAction::triggered, this, [this] {
        if (onToolboxEditor_) onToolboxEditor_();
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // A type node has no parent, so a double-click on it never reaches the edit callback.
        if (item != nullptr && item->parent() != nullptr) EditSelected();
    });
}

void DeviceToolBox::Refresh(int unitType) {
    // The old nodes and their devices go first, so each early return below leaves an empty box
    // rather than the devices of the former unit type.
    clear();
    devices_.clear();
    unitType_ = unitType;
    data::TdmMain* module = data::TdmMain::current();
    data::ExternalDeviceTables* tables = module ? module->tablesForUnitType(unitType) : nullptr;
    // Fill dereferences the query without a check of its own and relies on this test.
    if (tables == nullptr || data::ToolBoxQueryFor(unitType) == nullptr) return;
    try {
        Fill(*tables, unitType);
    } catch (const std::exception& error) {
        // A table that cannot be read leaves the tool box empty; the log says why.
        clear();
        // The failure may come halfway through Fill, so nodes and devices already added are
        // dropped together.
        devices_.clear();
        AddErrorLogLine(QString::fromStdString(error.what()));
    }
}

void DeviceToolBox::Fill(data::ExternalDeviceTables& tables, int unitType) {
    const data::ToolBoxQuery& query = *data::ToolBoxQueryFor(unitType);
    data::QueryCursor& types = tables.typeQuery();
    // The query may still be open with the SQL of an earlier fill, so it is closed before the new
    // text is set.
    types.close();
    types.setSql(query.sql);
    types.open();
    data::TableCursor& rows = tables.devices();
    if (!rows.active()) rows.open();
    const std::vector<std::string> typeShown = ShownFields(query.typeRowFields);
    const std::vector<std::string> deviceShown = ShownFields(query.deviceRowFields);
    const std::vector<std::string>& columns = types.fieldNames();
    // The loop reads the type number from column 0 and the tag from column 2, so a result with
    // fewer than three columns leaves the tree empty.
    if (columns.size() < 3) return;
    for (types.first(); !types.eof(); types.next()) {
        const auto type = static_cast<int>(types.field(columns[0]).asInteger());
        const std::string tag = types.field(columns[2]).asText();
        auto* typeNode = new QTreeWidgetItem(this);
        // The at call throws when the query names no field for the type row, and Refresh then logs
        // that and empties the box.
        typeNode->setText(0, QString::fromStdString(types.field(typeShown.at(0)).asText()));
        typeNode->setToolTip(0, typeNode->text(0));
        // Type numbers start at 1 and images at 0: type 3 takes image 2. The role is set even for
        // a type that has no picture.
        typeNode->setData(0, kImageIndexRole, type - 1);
        // A type beyond the image list shows none.
        const QIcon image = type >= 1 && type <= static_cast<int>(images_.size())
                                ? images_[static_cast<std::size_t>(type - 1)]
                                : QIcon();
        typeNode->setIcon(0, image);
        // The device cursor follows the type query's current row.
        for (rows.first(); !rows.eof(); rows.next()) {
            QStringList shown;
            for (const std::string& field : deviceShown)
                shown << QString::fromStdString(rows.field(field).asText());
            auto* node = new QTreeWidgetItem(typeNode);
            // The fields are joined with blanks, and the trim removes the one left over when the
            // first or last field is empty.
            node->setText(0, shown.join(u' ').trimmed());
            node->setToolTip(0, node->text(0));
            node->setData(0, kImageIndexRole, type - 1);
            node->setIcon(0, image);
            // The size before the push is the index the device is about to get: the first device
            // of the whole tree gets 0, and the count runs on across types.
            node->setData(0, kDeviceRole, static_cast<int>(devices_.size()));
            devices_.push_back({tag, devices::DeviceRow::FromCursor(rows)});
        }
    }
    types.first();
    expandAll();
}

bool DeviceToolBox::deviceOf(const QTreeWidgetItem* item, std::string& tag,
                             devices::DeviceRow& row) const {
    // Only device nodes have a parent, so a type node is refused here. On false, tag and row keep
    // what the caller put in them.
    if (item == nullptr || item->parent() == nullptr) return false;
    bool read = false;
    const int index = item->data(0, kDeviceRole).toInt(&read);
    if (!read || index < 0 || static_cast<std::size_t>(index) >= devices_.size()) return false;
    tag = devices_[static_cast<std::size_t>(index)].tag;
    row = devices_[static_cast<std::size_t>(index)].row;
    return true;
}

QMimeData* DeviceToolBox::beginDrag(const QTreeWidgetItem* item) {
    std::string tag;
    devices::DeviceRow row;
    // The start callback runs only for a real device, before the data is made. The caller owns the
    // returned object.
    if (!deviceOf(item, tag, row)) return nullptr;
    if (onDragStart_) onDragStart_(tag, row);
    auto* carried = new QMimeData;
    carried->setData(QString::fromLatin1(kMimeType), QByteArray::fromStdString(tag));
    return carried;
}

void DeviceToolBox::startDrag(Qt::DropActions supportedActions) {
    (void)supportedActions;
    QMimeData* carried = beginDrag(currentItem());
    // Nothing was announced for a node without a device, so the end callback is not called either.
    if (carried == nullptr) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(carried);
    // This returns only once the drag is over, dropped or cancelled, so the end callback follows
    // each started drag.
    drag->exec(Qt::CopyAction);
    if (onDragEnd_) onDragEnd_();
}

void DeviceToolBox::contextMenuEvent(QContextMenuEvent* event) {
    const QTreeWidgetItem* item = currentItem();
    // Edit Device acts on the current item, so that item, not the pointer's position, decides
    // whether it is enabled.
    actEditDevice_->setEnabled(item != nullptr && item->parent() != nullptr);
    popup_->popup(event->globalPos());
}

void DeviceToolBox::EditSelected() {
    std::string tag;
    devices::DeviceRow row;
    // The device is looked up again when the action fires, and a type node or an empty selection
    // does nothing.
    if (onEditDevice_ && deviceOf(currentItem(), tag, row)) onEditDevice_(row);
}

}  // namespace shell
