#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// "Set User / Password": a user name and a new password typed twice.
class TfrmSetUserPassword final : public QDialog {
  public:
    TfrmSetUserPassword(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    void Fill(const QString& caption, const QString& user, const QString& password, int maxLength);
    void SetAllowBlank(bool allow) { allowBlank_ = allow; }
    QString User() const;
    QString Password() const;

    // The first complaint about the entries, in the order the user is told of them;
    // empty when they may be taken.
    static QString Check(const QString& user, const QString& password, const QString& confirm,
                         bool allowBlank);

    void accept() override;

  private:
    shell::MessageBoxPresenter& presenter_;
    QLineEdit* edtUser_;
    QLineEdit* edtPassword_;
    QLineEdit* edtConfirm_;
    bool allowBlank_ = false;
};

// Asks for a user name and password, starting with `user` and `password`, each at most
// `maxLength` characters; true (with both changed) when the user pressed OK.
bool ShowSetUserPassword(shell::MessageBoxPresenter& presenter, const QString& caption,
                         QString& user, QString& password, int maxLength, bool allowBlank,
                         QWidget* parent = nullptr);

}  // namespace dialogs
