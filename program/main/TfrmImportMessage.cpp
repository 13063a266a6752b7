/*
 * Builds a small frameless dialog of fixed size whose one centred label tells the user that an
 * import is running.
 */
#include "program/main/TfrmImportMessage.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace shell {

TfrmImportMessage::TfrmImportMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmImportMessage"));
    setFixedSize(kWidth, kHeight);
    // Only the Window role changes; the other colours stay those of the inherited palette.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, dialogColour());
    setPalette(colours);
    setAutoFillBackground(true);

    lblMessage_ = new QLabel(text(), this);
    lblMessage_->setObjectName(QStringLiteral("lblMessage"));
    lblMessage_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage_);
}

}  // namespace shell
