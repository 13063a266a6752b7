/*
 * Asks for a user name and a password typed twice, and hands them back only once they pass the
 * checks. ShowSetUserPassword drives it: it fills the fields, sets whether blanks are allowed,
 * runs the dialog and copies the entries out after OK. The rules sit in the static Check, which
 * needs no window, and accept refuses to close while Check has a complaint.
 */
#include "program/dialogs/admin/TfrmSetUserPassword.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

TfrmSetUserPassword::TfrmSetUserPassword(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmSetUserPassword"));
    setWindowTitle(QStringLiteral("Set User / Password"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    edtUser_ = new QLineEdit(this);
    edtUser_->setObjectName(QStringLiteral("edtUser"));
    edtPassword_ = new QLineEdit(this);
    edtPassword_->setObjectName(QStringLiteral("edtPassword"));
    edtConfirm_ = new QLineEdit(this);
    edtConfirm_->setObjectName(QStringLiteral("edtConfirm"));
    // Both password fields hide their text, which is why the password is asked for twice.
    for (QLineEdit* masked : {edtPassword_, edtConfirm_}) masked->setEchoMode(QLineEdit::Password);
    fields->addRow(QStringLiteral("User name"), edtUser_);
    fields->addRow(QStringLiteral("New password"), edtPassword_);
    fields->addRow(QStringLiteral("Confirm new password"), edtConfirm_);
    column->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    auto* ok = new shell::PictureButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    shell::LoadStandardButtonPictures(*ok);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter clicks OK, Escape Cancel.
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The password goes into both fields, so pressing OK without touching it passes the comparison. A
// text longer than maxLength is cut alike in both: with a limit of 8, ten characters become the
// same eight in each.
void TfrmSetUserPassword::Fill(const QString& caption, const QString& user, const QString& password,
                               int maxLength) {
    setWindowTitle(caption);
    edtUser_->setMaxLength(maxLength);
    edtPassword_->setMaxLength(maxLength);
    edtConfirm_->setMaxLength(maxLength);
    edtUser_->setText(user);
    edtPassword_->setText(password);
    edtConfirm_->setText(password);
}

QString TfrmSetUserPassword::User() const {
    return edtUser_->text();
}

QString TfrmSetUserPassword::Password() const {
    return edtPassword_->text();
}

// Tests blanks, then spaces, then the match, and returns the first failure: user "a b" with
// passwords "x" and "y" is told about the space, not the mismatch. With allowBlank either entry
// may be empty. The confirmation needs no space test of its own, because it must equal a password
// that has passed.
QString TfrmSetUserPassword::Check(const QString& user, const QString& password,
                                   const QString& confirm, bool allowBlank) {
    if (!allowBlank && (user.isEmpty() || password.isEmpty()))
        return QStringLiteral("User name or password can not be blank");
    if (user.contains(QLatin1Char(' ')) || password.contains(QLatin1Char(' ')))
        return QStringLiteral("User name and password can not contain spaces");
    if (password != confirm)
        return QStringLiteral("New password and confirm password don't match!");
    return {};
}

// On a complaint the dialog stays open with the entries untouched, so the user can correct them.
void TfrmSetUserPassword::accept() {
    const QString complaint =
        Check(edtUser_->text(), edtPassword_->text(), edtConfirm_->text(), allowBlank_);
    if (!complaint.isEmpty()) {
        presenter_.showModal({complaint, QStringLiteral("Error"),
                              shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        return;
    }
    QDialog::accept();
}

// `user` and `password` are both input and output; Cancel leaves them as they were. Blanks must be
// allowed or refused before exec, since accept reads that setting while the dialog runs.
bool ShowSetUserPassword(shell::MessageBoxPresenter& presenter, const QString& caption,
                         QString& user, QString& password, int maxLength, bool allowBlank,
                         QWidget* parent) {
    TfrmSetUserPassword form(presenter, parent);
    form.Fill(caption, user, password, maxLength);
    form.SetAllowBlank(allowBlank);
    if (form.exec() != QDialog::Accepted) return false;
    user = form.User();
    password = form.Password();
    return true;
}

}  // namespace dialogs
