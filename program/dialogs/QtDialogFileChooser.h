#pragma once

#include "program/dialogs/DialogFileChooser.h"

class QWidget;

namespace dialogs {

// The file dialogs of Qt over `parent`.
class QtDialogFileChooser final : public DialogFileChooser {
  public:
    explicit QtDialogFileChooser(QWidget* parent = nullptr) : parent_(parent) {}
    QString OpenFileName(const DialogFileRequest& request) override;
    QString SaveFileName(const DialogFileRequest& request) override;

  private:
    QWidget* parent_;
};

}  // namespace dialogs
