/*
 * Puts up a modal dialog with one address field and passes the typed text to a locator proxy as a
 * server command. The OK button and the Enter key both lead to OkClicked, which sends the search
 * and closes the dialog only when the command went through. ShowNetworkFind hands over the locator
 * before it runs the dialog, because OkClicked sends nothing without one.
 */
#include "program/main/TfrmNetworkFind.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/TfrmMessages.h"
#include "program/main/DialogColour.h"

namespace shell {

TfrmNetworkFind::TfrmNetworkFind(QWidget* parent, MessageBoxPresenter* presenter)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmNetworkFind"));
    setWindowTitle(QStringLiteral("Network Find"));
    setProperty("helpContext", kHelpContext);
    ApplyDialogColour(*this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Enter name or IP address "), this), 0, 0);
    edtAddress_ = new QLineEdit(this);
    edtAddress_->setObjectName(QStringLiteral("edtAddress"));
    edtAddress_->setMaxLength(kMaxAddressLength);
    grid->addWidget(edtAddress_, 1, 0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk_ = new PictureButton(QStringLiteral("OK"), this);
    LoadStandardButtonPictures(*btnOk_);
    btnCancel_ = new PictureButton(QStringLiteral("Cancel"), this);
    btnCancel_->sharePictures(*btnOk_);
    // Enter is decided here, not by a default button.
    btnOk_->setAutoDefault(false);
    btnCancel_->setAutoDefault(false);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    grid->addLayout(buttons, 2, 0);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmNetworkFind::OkClicked);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    edtAddress_->setFocus();
}

// Defined here because the header only declares PictureButton, and turning it into a QPushButton
// needs the full class.
QPushButton* TfrmNetworkFind::okButton() const {
    return btnOk_;
}
QPushButton* TfrmNetworkFind::cancelButton() const {
    return btnCancel_;
}

// Enter on an empty field is accepted and dropped, so it never reaches QDialog. Other keys do,
// which keeps Escape working as a reject.
void TfrmNetworkFind::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!edtAddress_->text().isEmpty()) OkClicked();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmNetworkFind::OkClicked() {
    MessageBoxPresenter& presenter = presenter_ != nullptr ? *presenter_ : messagePresenter();
    const platform::UString address = edtAddress_->text().toStdU16String();
    // A refused search keeps the dialog up with the server's text shown.
    const bool asked = client::runServerCommand(presenter, [&] {
        // A refusal raised by check leaves the lambda, so asked becomes false and the dialog
        // stays.
        if (locator_) client::check(locator_.AsyncFindNetworkUnit(address));
    });
    if (asked) accept();
}

void ShowNetworkFind(const TANDUServeLib::ITANDULocatorProxy& locator, QWidget* parent,
                     MessageBoxPresenter* presenter) {
    TfrmNetworkFind find(parent, presenter);
    find.SetLocator(locator);
    find.exec();
}

}  // namespace shell
