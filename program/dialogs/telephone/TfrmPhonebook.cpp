/*
 * Shows a unit's phone book as a sortable list and lets the user add, edit and delete its entries.
 * SetUnit has to come first: it binds book_, and until then Refresh and the entry editor return at
 * once. A delete, a saved edit, a click on a column header and a change event from the unit all
 * end in Refresh, which reads the book again and rebuilds the rows, so the list keeps no state of
 * its own besides the selection. The sort field is shared between sortField_ and the temp
 * settings, from which the next dialog takes it.
 */
#include "program/dialogs/telephone/TfrmPhonebook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/dialogs/telephone/PhonebookEntries.h"
#include "program/dialogs/telephone/TfrmEditPhonebookEntry.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/SettingsFiles.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// These follow the order of the header labels; HeaderClicked receives the same numbers as its
// section.
constexpr int kSpeedDialColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kNumberColumn = 2;

}  // namespace

// Builds and connects the controls without touching the server; the list stays empty until
// SetUnit.
TfrmPhonebook::TfrmPhonebook(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmPhonebook"));
    setWindowTitle(QStringLiteral("Phonebook"));
    setProperty("helpContext", kHelpContext);
    auto* column = new QVBoxLayout(this);
    lvPhonebook_ = new QTreeWidget(this);
    lvPhonebook_->setObjectName(QStringLiteral("lvPhonebook"));
    lvPhonebook_->setRootIsDecorated(false);
    lvPhonebook_->setItemsExpandable(false);
    lvPhonebook_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPhonebook_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPhonebook_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPhonebook_->setHeaderLabels(
        {QStringLiteral("Speed Dial"), QStringLiteral("Name"), QStringLiteral("Number")});
    // The header emits sectionClicked, on which sorting depends, for clickable sections only.
    lvPhonebook_->header()->setSectionsClickable(true);
    // The rows are sorted by PhonebookEntries::Sort before they are added, not by the widget, so
    // its sort arrow stays hidden.
    lvPhonebook_->header()->setSortIndicatorShown(false);
    lvPhonebook_->setColumnWidth(kSpeedDialColumn, 75);
    lvPhonebook_->setColumnWidth(kNameColumn, 150);
    lvPhonebook_->setColumnWidth(kNumberColumn, 150);
    column->addWidget(lvPhonebook_, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new shell::PictureButton(QStringLiteral("&Add"), this);
    shell::LoadButtonPictures(*add, 157, 181);
    btnAdd_ = add;
    btnAdd_->setObjectName(QStringLiteral("btnAdd"));
    btnEdit_ = new QPushButton(QStringLiteral("&Edit"), this);
    btnEdit_->setObjectName(QStringLiteral("btnEdit"));
    btnDelete_ = new QPushButton(QStringLiteral("&Delete"), this);
    btnDelete_->setObjectName(QStringLiteral("btnDelete"));
    auto* close = new shell::PictureButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    shell::LoadStandardButtonPictures(*close);
    // The cast gives the list a single element type, without which it would not compile.
    // Auto-default is taken off because a dialog presses such a button on Enter, which could start
    // an add or a delete from the list.
    for (QPushButton* button : {btnAdd_, btnEdit_, btnDelete_, static_cast<QPushButton*>(close)}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    connect(btnAdd_, &QPushButton::clicked, this, [this] { AddClicked(); });
    connect(btnEdit_, &QPushButton::clicked, this, [this] { EditClicked(); });
    connect(btnDelete_, &QPushButton::clicked, this, [this] { DeleteClicked(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvPhonebook_, &QTreeWidget::itemDoubleClicked, this, [this] { EditClicked(); });
    connect(lvPhonebook_, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    connect(lvPhonebook_->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { HeaderClicked(section); });
    // Refresh can throw on a refusal, so it runs inside runServerCommand instead of letting the
    // exception escape into the signal.
    connect(&book_, &client::TTANDUBlock::DataChanged, this, [this](EPropertyOrd ordinal) {
        if (ordinal == PRP_ALL || ordinal == PRP_PHONEBOOK)
            client::runServerCommand(presenter_, [&] { Refresh(); });
    });
    ExecEntryEditor = [](TfrmEditPhonebookEntry& editor) { editor.exec(); };
    // The space key does nothing anywhere in the dialog: it neither presses a button nor
    // changes the list's selection.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // Nothing is selected yet, so this starts Edit and Delete disabled.
    SelectionChanged();
}

TfrmPhonebook::~TfrmPhonebook() = default;

// The book is bound and the sort field set before Refresh, which does nothing on an unbound book
// and sorts by that field.
void TfrmPhonebook::SetUnit(const Unit& unit) {
    ITANDUPhoneBookProxy book;
    check(unit.get_TANDUPhoneBook(&book));
    book_.bind(book);
    bool isNumber = false;
    const int field =
        shell::ReadTempSetting(kSection, kSortKey, QStringLiteral("0")).trimmed().toInt(&isNumber);
    // Stored text "2" gives 2; text that is no number, such as "abc", gives 0.
    sortField_ = isNumber ? field : 0;
    Refresh();
}

QString TfrmPhonebook::SelectedName() const {
    const QList<QTreeWidgetItem*> selected = lvPhonebook_->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(kNameColumn);
}

// Reads and sorts the entries before clearing the list, so a refused read throws with the old rows
// still shown.
void TfrmPhonebook::Refresh(const std::optional<QString>& name) {
    // A call that arrives while another is still running is dropped; otherwise it would clear the
    // rows the outer call is working on.
    if (refreshing_ || !book_.isBound()) return;
    refreshing_ = true;
    // Resets the flag on every way out, an exception from Read included. Without it one refusal
    // would block all later refreshes.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{refreshing_};
    // Taken before clear(), which removes the selection along with the rows.
    const QString kept = name ? *name : SelectedName();
    std::vector<PhonebookEntry> entries = PhonebookEntries::Read(book_.object());
    PhonebookEntries::Sort(entries, sortField_);
    lvPhonebook_->clear();
    QTreeWidgetItem* chosen = nullptr;
    // Names differ only in letter case after a rename such as "Front Desk" to "front
    // desk", or when the unit gives a name back in the case it kept: the entry is the
    // same one, so it stays selected when no row has the exact name.
    QTreeWidgetItem* sameIgnoringCase = nullptr;
    for (const PhonebookEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(lvPhonebook_);
        // An entry without a speed dial number has 0, shown as a blank cell.
        item->setText(kSpeedDialColumn,
                      entry.speedDial == 0 ? QString() : QString::number(entry.speedDial));
        item->setText(kNameColumn, entry.name);
        item->setText(kNumberColumn, entry.number);
        // The first exact match wins over a match in other letter case: with "front desk" kept and
        // the rows "Front Desk" and "front desk", the second is chosen.
        if (chosen == nullptr && entry.name == kept) chosen = item;
        if (sameIgnoringCase == nullptr && !kept.isEmpty() &&
            entry.name.compare(kept, Qt::CaseInsensitive) == 0)
            sameIgnoringCase = item;
    }
    if (chosen == nullptr) chosen = sameIgnoringCase;
    // After a delete, for instance, no name matches and the first row is taken; an empty list
    // gives null and nothing is selected.
    if (chosen == nullptr) chosen = lvPhonebook_->topLevelItem(0);
    if (chosen != nullptr) {
        lvPhonebook_->setCurrentItem(chosen);
        chosen->setSelected(true);
    }
    // Fits the column to its contents but caps it at 75 pixels: contents of 60 give 60, contents
    // of 120 give 75.
    lvPhonebook_->resizeColumnToContents(kSpeedDialColumn);
    lvPhonebook_->setColumnWidth(kSpeedDialColumn,
                                 std::min(75, lvPhonebook_->columnWidth(kSpeedDialColumn)));
    btnAdd_->setEnabled(static_cast<int>(entries.size()) < PhonebookEntries::kMaxEntries);
    // Called directly, so the buttons are right even if the rebuild raised no selection signal.
    SelectionChanged();
}

void TfrmPhonebook::SelectionChanged() {
    const bool selected = !lvPhonebook_->selectedItems().isEmpty();
    btnEdit_->setEnabled(selected);
    btnDelete_->setEnabled(selected);
}

// Translates the column into a sort field of PhonebookEntries, since the two are numbered
// separately.
void TfrmPhonebook::HeaderClicked(int column) {
    switch (column) {
        case kSpeedDialColumn:
            sortField_ = PhonebookEntries::kSortBySpeedDial;
            break;
        case kNumberColumn:
            sortField_ = PhonebookEntries::kSortByNumber;
            break;
        default:
            sortField_ = PhonebookEntries::kSortByName;
            break;
    }
    client::runServerCommand(presenter_, [&] { Refresh(); });
    shell::WriteTempSetting(kSection, kSortKey, QString::number(sortField_));
}

// Asks the unit for its entry count instead of counting rows, which may be behind.
void TfrmPhonebook::AddClicked() {
    if (!book_.isBound()) return;
    // Starting at the maximum means a refused count opens no editor.
    int count = PhonebookEntries::kMaxEntries;
    client::runServerCommand(presenter_, [&] {
        std::int16_t entries = 0;
        check(book_.object().get_EntryCount(&entries));
        count = entries;
    });
    if (count < PhonebookEntries::kMaxEntries) ShowPhonebookEntry(QString());
}

// Falls back to adding when no row is selected.
void TfrmPhonebook::EditClicked() {
    if (lvPhonebook_->selectedItems().isEmpty()) {
        AddClicked();
        return;
    }
    ShowPhonebookEntry(SelectedName());
}

void TfrmPhonebook::DeleteClicked() {
    const int answer = presenter_.showModal(
        {QStringLiteral("Delete selected phonebook entry?"), QStringLiteral("Confirm"),
         shell::BoxStyle::fromFlags(shell::kBoxFlagsQuestion | shell::kBoxFlagsYesNo)});
    // The selection is tested after the answer, because events handled while the box is open can
    // rebuild the list.
    if (answer != shell::kBoxResultYes || lvPhonebook_->selectedItems().isEmpty()) return;
    const QString name = SelectedName();
    // A refused delete throws past Refresh and leaves the row in place.
    client::runServerCommand(presenter_, [&] {
        check(book_.object().DeleteEntry(name.toStdU16String()));
        Refresh();
    });
}

void TfrmPhonebook::ShowPhonebookEntry(const QString& name) {
    if (!book_.isBound()) return;
    TfrmEditPhonebookEntry editor(presenter_, this);
    if (!client::runServerCommand(presenter_, [&] { editor.Bind(book_.object(), name); })) return;
    // Passing the saved name selects a new or renamed entry instead of the row selected before.
    editor.OnSaved = [this](const QString& saved) {
        client::runServerCommand(presenter_, [&] { Refresh(saved); });
    };
    ExecEntryEditor(editor);
}

// The release is swallowed as well as the press, since buttons click on release.
bool TfrmPhonebook::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
        return true;
    return QDialog::eventFilter(watched, event);
}

void TfrmPhonebook::keyPressEvent(QKeyEvent* event) {
    // The space key does nothing here.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowPhonebook(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                   shell::MessageBoxPresenter& presenter, QWidget* parent) {
    // Clears itself when the form on the stack is destroyed, so the next call opens a new one.
    static QPointer<TfrmPhonebook> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    if (NilUnit::Refused(unit, presenter)) return;
    TfrmPhonebook form(presenter, parent);
    // Set before SetUnit, so a call arriving during the binding finds this form.
    shown = &form;
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit); })) return;
    form.exec();
}

}  // namespace dialogs
