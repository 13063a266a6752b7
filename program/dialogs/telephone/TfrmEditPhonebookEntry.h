#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/dialogs/telephone/PhonebookEntries.h"

class QComboBox;
class QLineEdit;

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// "New Phonebook Entry" / "Edit Phonebook Entry": one entry of a unit's phone book.
// Saving an existing entry deletes it and adds it anew; the entry is never lost on the
// way: what the phone book would refuse is refused before the delete, and an add that
// still fails puts the old entry back.
class TfrmEditPhonebookEntry final : public QDialog {
  public:
    using Book = TANDUServeLib::ITANDUPhoneBookProxy;

    explicit TfrmEditPhonebookEntry(shell::MessageBoxPresenter& presenter,
                                    QWidget* parent = nullptr);

    // Binds the editor to `book` on the entry called `name` (empty: a new entry) and fills
    // it; a refusal of the server throws ServerError.
    void Bind(const Book& book, const QString& name);

    bool IsNew() const { return isNew_; }
    // The values of the speed-dial list, "None" (0) first.
    std::vector<int> SpeedDialChoices() const;
    int ChosenSpeedDial() const;

    // Called with the saved name once the entry is saved, before the editor closes.
    std::function<void(const QString& name)> OnSaved;

  private:
    void Fill();
    void BuildSpeedDials(int current);
    void OkClicked();
    bool Check();
    bool Save();
    void Error(const QString& text, QWidget* focus);

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUPhoneBook book_;
    QString oldName_;
    bool isNew_ = true;
    int oldSpeedDial_ = 0;
    std::vector<PhonebookEntry> entries_;
    QLineEdit* edtName_;
    QLineEdit* edtNumber_;
    QComboBox* cmbSpeedDial_;
};

}  // namespace dialogs
