/*
 * Edits one phone book entry, new or existing, and writes it back to the unit's phone book. Bind
 * takes a snapshot of the book in entries_ and fills the fields from it. OK reads the snapshot
 * again, runs Check on the typed values against it, and then Save replaces the entry on the
 * server. Check must pass before Save, because Save deletes the old entry before it adds the new
 * one.
 */
#include "program/dialogs/telephone/TfrmEditPhonebookEntry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TakenCharacters.h"

namespace dialogs {

using client::check;

TfrmEditPhonebookEntry::TfrmEditPhonebookEntry(shell::MessageBoxPresenter& presenter,
                                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmEditPhonebookEntry"));
    setWindowTitle(QStringLiteral("New Phonebook Entry"));
    auto* column = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    edtName_ = new QLineEdit(this);
    edtName_->setObjectName(QStringLiteral("edtName"));
    edtName_->setMaxLength(PhonebookEntries::kMaxName);
    shell::TakeTypedCharacters(*edtName_, shell::IsCodePageCharacter, shell::CodePageCharacters());
    edtNumber_ = new QLineEdit(this);
    edtNumber_->setObjectName(QStringLiteral("edtNumber"));
    edtNumber_->setMaxLength(PhonebookEntries::kMaxNumber);
    shell::TakeTypedCharacters(*edtNumber_, PhonebookEntries::IsDialCharacter,
                               shell::DialCharacters());
    cmbSpeedDial_ = new QComboBox(this);
    cmbSpeedDial_->setObjectName(QStringLiteral("cmbSpeedDial"));
    fields->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
    fields->addWidget(edtName_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Number:"), this), 1, 0);
    fields->addWidget(edtNumber_, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("Speed Dial No."), this), 2, 0);
    fields->addWidget(cmbSpeedDial_, 2, 1);
    column->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    auto* ok = new shell::PictureButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    shell::LoadStandardButtonPictures(*ok);
    auto* cancel = new shell::PictureButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->sharePictures(*ok);
    // Enter acts as OK.
    ok->setDefault(true);
    // Without this, Cancel would become the default button while it has the focus, and Enter would
    // then press it.
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The order matters: Fill looks the entry up in entries_ by oldName_, and BuildSpeedDials chooses
// its selection by isNew_, so these are set first. oldSpeedDial_ keeps the number the entry came
// with, which lets Check tell a kept number from a changed one.
void TfrmEditPhonebookEntry::Bind(const Book& book, const QString& name) {
    book_.bind(book);
    oldName_ = name;
    isNew_ = name.isEmpty();
    setWindowTitle(isNew_ ? QStringLiteral("New Phonebook Entry")
                          : QStringLiteral("Edit Phonebook Entry"));
    entries_ = PhonebookEntries::Read(book);
    oldSpeedDial_ = 0;
    if (!isNew_) {
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const PhonebookEntry& e) { return e.name == name; });
        if (found != entries_.end()) oldSpeedDial_ = found->speedDial;
    }
    Fill();
}

// Names are matched exactly, letter case included. A new entry, or a name the book does not hold,
// gets empty fields and a speed-dial list built for no current number.
void TfrmEditPhonebookEntry::Fill() {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const PhonebookEntry& e) {
        return !oldName_.isEmpty() && e.name == oldName_;
    });
    if (found != entries_.end()) {
        edtName_->setText(found->name);
        edtNumber_->setText(found->number);
        BuildSpeedDials(found->speedDial);
    } else {
        edtName_->clear();
        edtNumber_->clear();
        BuildSpeedDials(0);
    }
}

// Offers "None", the free numbers and the entry's own number. With 1 and 3 taken and current 3,
// the list is None, 2, 3, 4 and so on up to 20. The number travels as item data, since gaps make
// the row differ from it: here 4 stands in row 3.
void TfrmEditPhonebookEntry::BuildSpeedDials(int current) {
    cmbSpeedDial_->clear();
    cmbSpeedDial_->addItem(QStringLiteral("None"), 0);
    for (int n = 1; n <= PhonebookEntries::kMaxEntries; ++n) {
        const bool used = std::any_of(entries_.begin(), entries_.end(),
                                      [n](const PhonebookEntry& e) { return e.speedDial == n; });
        if (n == current || !used) cmbSpeedDial_->addItem(QString::number(n), n);
    }
    // A new entry starts on the lowest free number, which is row 1 after "None". With 1 and 3
    // taken that is 2; when all 20 are taken, "None" is the sole row and the other branch selects
    // it.
    if (isNew_ && cmbSpeedDial_->count() > 1) {
        cmbSpeedDial_->setCurrentIndex(1);
    } else {
        // findData gives -1 for a number that is not in the list, and max turns that into row 0,
        // "None".
        cmbSpeedDial_->setCurrentIndex(std::max(0, cmbSpeedDial_->findData(current)));
    }
}

std::vector<int> TfrmEditPhonebookEntry::SpeedDialChoices() const {
    std::vector<int> values;
    for (int i = 0; i < cmbSpeedDial_->count(); ++i)
        values.push_back(cmbSpeedDial_->itemData(i).toInt());
    return values;
}

int TfrmEditPhonebookEntry::ChosenSpeedDial() const {
    // With no row selected the data is invalid and toInt gives 0, the same as "None".
    return cmbSpeedDial_->currentData().toInt();
}

// The box is modal, so the focus moves to the field at fault after the user has dismissed it.
void TfrmEditPhonebookEntry::Error(const QString& text, QWidget* focus) {
    presenter_.showModal(
        {text, QStringLiteral("Error"), shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
    if (focus != nullptr) focus->setFocus();
}

// Tests run from missing text through duplicates to what the book would refuse; the first failure
// shows its box, focuses its field and ends the check. Nothing is written here.
bool TfrmEditPhonebookEntry::Check() {
    const QString name = edtName_->text();
    const int speedDial = ChosenSpeedDial();
    if (name.isEmpty()) {
        Error(QStringLiteral("Name is required!"), edtName_);
        return false;
    }
    if (edtNumber_->text().isEmpty()) {
        Error(QStringLiteral("Number is required!"), edtNumber_);
        return false;
    }
    // This also matches the entry being edited, so the result counts only together with renamed
    // below.
    const bool nameTaken = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
        return e.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    const bool speedDialTaken =
        speedDial > 0 && std::any_of(entries_.begin(), entries_.end(),
                                     [&](const auto& e) { return e.speedDial == speedDial; });
    // A change of letter case alone is no rename: "Bob" may become "BOB", although the book still
    // holds "Bob". Changing "Bob" to "ann" while "Ann" exists is refused as a duplicate.
    const bool renamed = isNew_ || name.compare(oldName_, Qt::CaseInsensitive) != 0;
    if (renamed && nameTaken) {
        Error(QStringLiteral("Duplicate name found!"), edtName_);
        return false;
    }
    // A number the entry already had is not tested, as its own record would match. "None" is 0 and
    // never counts as taken, so several entries may go without a number.
    if ((isNew_ || speedDial != oldSpeedDial_) && speedDialTaken) {
        Error(QStringLiteral("Duplicate speed dial number found!"), cmbSpeedDial_);
        return false;
    }
    // What the phone book itself refuses is refused here, before the old entry goes.
    const QString refusal = PhonebookEntries::Refusal(name, edtNumber_->text());
    if (!refusal.isEmpty()) {
        // The refusal is a bare text, so its field is worked out: "Name too long." by its start,
        // "Invalid character(s)." by testing the name again. What remains concerns the number.
        const bool ofName =
            refusal.startsWith(QStringLiteral("Name")) || !shell::IsCodePageText(name);
        Error(refusal, ofName ? edtName_ : edtNumber_);
        return false;
    }
    return true;
}

// The entry is replaced by a delete and an add. If the delete is refused, the add is not tried and
// the book stays as it was.
bool TfrmEditPhonebookEntry::Save() {
    const Book book = book_.object();
    const QString name = edtName_->text();
    const auto add = [&book](int speedDial, const QString& entryName, const QString& number) {
        check(book.AddEntry(static_cast<std::int16_t>(speedDial), entryName.toStdU16String(),
                            number.toStdU16String()));
    };
    std::optional<PhonebookEntry> old;
    if (!isNew_) {
        const auto found =
            std::find_if(entries_.begin(), entries_.end(),
                         [&](const PhonebookEntry& e) { return e.name == oldName_; });
        // The copy is taken before the delete, since after it this is the one place the old values
        // can come from. It stays empty when the snapshot lacks the old name, and then there is
        // nothing to put back.
        if (found != entries_.end()) old = *found;
        if (!client::runServerCommand(presenter_,
                                      [&] { check(book.DeleteEntry(oldName_.toStdU16String())); }))
            return false;
    }
    // The add runs outside runServerCommand because its failure must be caught here, to restore
    // the old entry before any box opens.
    try {
        add(ChosenSpeedDial(), name, edtNumber_->text());
        return true;
    } catch (const std::exception& refused) {
        // The old entry comes back as it was before the refusal is shown.
        if (old)
            client::runServerCommand(presenter_,
                                     [&] { add(old->speedDial, old->name, old->number); });
        // A ServerError carries its own text; other exceptions offer just what().
        const auto* server = dynamic_cast<const client::ServerError*>(&refused);
        Error(server != nullptr ? server->text() : QString::fromLocal8Bit(refused.what()),
              edtNumber_);
        return false;
    }
}

void TfrmEditPhonebookEntry::OkClicked() {
    if (!book_.isBound()) return;
    // Checked against what the phone book holds now, not when the editor opened.
    if (!client::runServerCommand(presenter_,
                                  [&] { entries_ = PhonebookEntries::Read(book_.object()); }))
        return;
    // The short circuit matters: Save must not start its delete unless Check has passed. On either
    // failure the editor stays open with the typed text.
    if (!Check() || !Save()) return;
    if (OnSaved) OnSaved(edtName_->text());
    accept();
}

}  // namespace dialogs
