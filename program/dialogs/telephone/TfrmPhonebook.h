#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"

class QPushButton;
class QTreeWidget;

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

class TfrmEditPhonebookEntry;

// "Phonebook": the entries of a unit's phone book, sorted by the column last clicked.
// Every change goes straight to the unit; the list only shows what the unit holds.
class TfrmPhonebook final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 3;
    static inline const QString kSection = QStringLiteral("TfrmPhonebook");
    static inline const QString kSortKey = QStringLiteral("SortField");

    explicit TfrmPhonebook(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmPhonebook() override;

    // Binds the list to the unit's phone book, takes the sort field of this run and fills
    // the list; a refusal of the server throws ServerError.
    void SetUnit(const Unit& unit);

    // Rebuilds the rows, selecting `name` (the selected row's name when none is given).
    void Refresh(const std::optional<QString>& name = std::nullopt);
    int SortField() const { return sortField_; }
    // Opens the entry editor on `name` (empty: a new entry).
    void ShowPhonebookEntry(const QString& name);

    // Runs the entry editor once bound; its modal loop unless a test sets another.
    std::function<void(TfrmEditPhonebookEntry& editor)> ExecEntryEditor;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void HeaderClicked(int column);
    void AddClicked();
    void EditClicked();
    void DeleteClicked();
    void SelectionChanged();
    QString SelectedName() const;

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUPhoneBook book_;
    int sortField_ = 0;
    bool refreshing_ = false;
    QTreeWidget* lvPhonebook_;
    QPushButton* btnAdd_;
    QPushButton* btnEdit_;
    QPushButton* btnDelete_;
};

// Shows "Phonebook" for `unit` modally.
void ShowPhonebook(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                   shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
