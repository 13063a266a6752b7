#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace shell {

// The prompt for a unit's login, shown when the device server asks for one. The edits
// start empty; OK writes them to the caller's texts, any other end leaves an empty
// user and the cancellation marker as password, which the server takes as "cancel".
class TfrmPasswordPrompt final : public QDialog {
  public:
    TfrmPasswordPrompt(QString& user, QString& password, QWidget* parent = nullptr);

    QLineEdit* edtUserName() const { return edtUserName_; }
    QLineEdit* edtPassword() const { return edtPassword_; }
    QPushButton* okButton() const { return btnOk_; }
    QPushButton* cancelButton() const { return btnCancel_; }

    void done(int result) override;

  private:
    QString& user_;
    QString& password_;
    QLineEdit* edtUserName_;
    QLineEdit* edtPassword_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};

// Shows the prompt modally with `caption` (centred on `parent`); true when the user
// confirmed. `user` and `password` are written in either case.
bool ShowPasswordPrompt(const QString& caption, QString& user, QString& password,
                        QWidget* parent = nullptr);

}  // namespace shell
