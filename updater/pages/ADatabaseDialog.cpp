/*
 * Lists the database's records one row each and lets the user act on the selected one. Refresh
 * fills the list in record order, so a row's number is also the record's index, and
 * OnListItemChanged stores it in selected_. That index is what OpenDetails, OnView and OnDelete
 * work from, and the record's CoreItem flag decides between viewing and editing. OnDelete does not
 * refill the list itself: after a successful change it sends WM_DATABASE_CHANGED through the
 * device manager.
 */
#include "updater/pages/ADatabaseDialog.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <exception>

#include "updater/controls/ACaptionButton.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/pages/CDetailsDialog.h"
#include "updater/pages/DatabaseChange.h"
#include "updater/pages/PageControls.h"
#include "updater/skin/SkinPictures.h"

namespace updater::pages {

namespace {

constexpr CaptionPictures kButtonPictures{.normal = 306, .pressed = 0, .focus = 304, .mask = 305};
constexpr int kMarks = 208;
constexpr int kMarkSize = 16;

// Mark `index` of the image strip, magenta transparent.
QIcon Mark(int index) {
    const QPixmap strip = skin::SkinPictures::Bitmap(kMarks);
    // Without the picture the icon is empty, and the rows appear without marks.
    if (strip.isNull()) return {};
    // The marks lie side by side, 16 pixels each: mark 1 is cut from x = 16 to 31.
    QPixmap mark = strip.copy(index * kMarkSize, 0, kMarkSize, kMarkSize);
    mark.setMask(mark.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    return QIcon(mark);
}

}  // namespace

ADatabaseDialog::ADatabaseDialog(QWidget* parent, AHardwareDatabase* database)
    : ABackgroundDialog(parent),
      database_(database),
      list_(new QTreeWidget(this)),
      new_(MakeCaptionButton(this, ResText(kStrNew), kButtonPictures, QRect(10, 290, 128, 28))),
      view_(MakeCaptionButton(this, ResText(kStrView), kButtonPictures, QRect(145, 290, 128, 28))),
      delete_(
          MakeCaptionButton(this, ResText(kStrDelete), kButtonPictures, QRect(280, 290, 128, 28))) {
    setObjectName(QStringLiteral("ADatabaseDialog"));
    list_->setObjectName(QStringLiteral("1105"));
    new_->setObjectName(QStringLiteral("1102"));
    view_->setObjectName(QStringLiteral("1064"));
    delete_->setObjectName(QStringLiteral("1065"));

    list_->setGeometry(10, 10, 400, 275);
    list_->setColumnCount(5);
    list_->setHeaderLabels({ResText(kStrDeviceTypeLabel), ResText(kStrManufacturerLabel),
                            ResText(kStrModelLabel), QString(), QString()});
    // The two mark columns are narrower than a header section is by default.
    list_->header()->setMinimumSectionSize(16);
    // Together 381, which leaves 19 of the list's 400 pixels for its frame and a scroll bar.
    const int widths[] = {115, 115, 115, 18, 18};
    for (int column = 0; column < 5; ++column) list_->setColumnWidth(column, widths[column]);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setIconSize(QSize(kMarkSize, kMarkSize));
    list_->setUniformRowHeights(true);
    // Rows must stay in record order, because a row number is used directly as an index into
    // records().
    list_->setSortingEnabled(false);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnListItemChanged(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDblClk(); });
    connect(new_, &QAbstractButton::clicked, this, [this] { OnNew(); });
    connect(view_, &QAbstractButton::clicked, this, [this] { OnView(); });
    connect(delete_, &QAbstractButton::clicked, this, [this] { OnDelete(); });
    Refresh();
}

void ADatabaseDialog::Refresh() {
    {
        // Clearing a list with a selected row can signal a selection change. Blocked,
        // OnListItemChanged does not run while the rows are being replaced.
        const QSignalBlocker quiet(list_);
        list_->clear();
        // The old index may mean another record, or none, once the list is rebuilt.
        selected_ = -1;
        if (database_ != nullptr) {
            const QIcon core = Mark(0);
            const QIcon mine = Mark(1);
            for (const AHardwareRecord& record : database_->records()) {
                auto* row = new QTreeWidgetItem(
                    list_, {ToQString(record.type), ToQString(record.manufacturer),
                            ToQString(record.model), QString(), QString()});
                if (record.CoreItem) row->setIcon(kCoreColumn, core);
                if (record.MyDevices) row->setIcon(kMyColumn, mine);
            }
        }
    }
    new_->setEnabled(false);
    view_->setEnabled(false);
    delete_->setEnabled(false);
}

void ADatabaseDialog::OnListItemChanged() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // An empty selection changes nothing: selected_ and the buttons keep referring to the last
    // chosen record.
    if (selected.isEmpty() || database_ == nullptr) return;
    const int index = list_->indexOfTopLevelItem(selected.first());
    if (index < 0 || index >= static_cast<int>(database_->records().size())) return;
    selected_ = index;
    // New is enabled for core items too, since the record only serves as a template.
    new_->setEnabled(true);
    view_->setEnabled(true);
    const bool core = database_->records()[static_cast<std::size_t>(index)].CoreItem;
    // The caption announces the mode OnView will choose: core items can only be viewed, others
    // edited. Delete is likewise open only to records that are not core items.
    view_->setText(ResText(core ? kStrView : kStrEdit));
    delete_->setEnabled(!core);
}

void ADatabaseDialog::OpenDetails(int mode) {
    // The index is checked against the current size again, as the records may have become fewer
    // since the row was selected.
    if (database_ == nullptr || selected_ < 0 ||
        selected_ >= static_cast<int>(database_->records().size()))
        return;
    // A copy: the dialog's save rebuilds the records.
    const AHardwareRecord record = database_->records()[static_cast<std::size_t>(selected_)];
    CDetailsDialog details(mode, record, database_, this);
    details.Exec();
}

void ADatabaseDialog::OnNew() {
    OpenDetails(CDetailsDialog::kAdd);
}

void ADatabaseDialog::OnView() {
    if (database_ == nullptr || selected_ < 0) return;
    const bool core = database_->records()[static_cast<std::size_t>(selected_)].CoreItem;
    OpenDetails(core ? CDetailsDialog::kView : CDetailsDialog::kEdit);
}

void ADatabaseDialog::OnListDblClk() {
    // The first press of a double click normally selects the row, so selected_ is already set when
    // this runs.
    if (selected_ >= 0) OnView();
}

void ADatabaseDialog::OnDelete() {
    if (database_ == nullptr || selected_ < 0 ||
        selected_ >= static_cast<int>(database_->records().size()))
        return;
    // An answer other than Yes, such as closing the box, leaves the record in place.
    if (ShowMessage(LoadResString(kStrConfirm), LoadResString(kStrDeleteRecord),
                    kBoxIconInformation | kBoxYesNo) != kAnswerYes)
        return;
    // A copy, because a reference would point into the very records that Delete changes.
    const AHardwareRecord record = database_->records()[static_cast<std::size_t>(selected_)];
    // The message goes out only when the change succeeded, so listeners are not told of a change
    // that did not happen.
    if (ApplyDatabaseChange([&] { database_->Delete(record); }))
        ADeviceManager::SendMessage({WM_DATABASE_CHANGED, 0, 0, {}});
}

}  // namespace updater::pages
