/*
 * Asks for a user name and a password and writes the outcome into two strings that belong to the
 * caller. OK, Cancel, Escape and the window's close button all end in done, so that one override
 * settles both strings for every way out. ShowPasswordPrompt adds the caption, runs the dialog and
 * reports whether it was confirmed.
 */
#include "program/main/TfrmPasswordPrompt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "idl/CancelPassword.h"
#include "program/main/StarEchoStyle.h"
#include "program/shell/TfrmMessages.h"

namespace shell {

namespace {
// The characters of a login a unit holds.
constexpr int kLoginLength = 12;
}  // namespace

// Both strings are kept as references and written when the dialog ends, so they must outlive it.
// What they hold beforehand is not shown in the edits.
TfrmPasswordPrompt::TfrmPasswordPrompt(QString& user, QString& password, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      user_(user),
      password_(password) {
    setObjectName(QStringLiteral("frmPasswordPrompt"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("User name"), this), 0, 0);
    edtUserName_ = new QLineEdit(this);
    edtUserName_->setObjectName(QStringLiteral("edtUserName"));
    // A unit holds a login of at most 12 characters and refuses a longer one.
    edtUserName_->setMaxLength(kLoginLength);
    grid->addWidget(edtUserName_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password"), this), 1, 0);
    edtPassword_ = new QLineEdit(this);
    edtPassword_->setObjectName(QStringLiteral("edtPassword"));
    edtPassword_->setMaxLength(kLoginLength);
    edtPassword_->setEchoMode(QLineEdit::Password);
    grid->addWidget(edtPassword_, 1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk_ = new QPushButton(QStringLiteral("OK"), this);
    btnOk_->setDefault(true);  // Enter acts as OK; Escape rejects as Cancel does
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Made after the edits, so it goes after them when the dialog's children go.
    edtPassword_->setStyle(new StarEchoStyle(this));
    edtUserName_->setFocus();
}

// The strings are written before QDialog::done, which hides the dialog and sends its finished
// signals, so whoever reacts to the end already finds the final values.
void TfrmPasswordPrompt::done(int result) {
    if (result == QDialog::Accepted) {
        user_ = edtUserName_->text();
        password_ = edtPassword_->text();
    } else {
        user_.clear();
        // The conversion gets no length, so the marker has to end in a zero character.
        password_ = QString::fromUtf16(TANDUServeLib::kCancelPasswordW);
    }
    QDialog::done(result);
}

// The return value only repeats how the prompt ended; the strings are already set by the time exec
// returns.
bool ShowPasswordPrompt(const QString& caption, QString& user, QString& password, QWidget* parent) {
    TfrmPasswordPrompt prompt(user, password, parent);
    prompt.setWindowTitle(caption);
    return prompt.exec() == QDialog::Accepted;
}

}  // namespace shell
