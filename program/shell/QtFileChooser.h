#pragma once

#include <QPointer>
#include <QWidget>

#include "program/shell/FileChooser.h"

namespace shell {

// The document dialogs as file dialogs of the main window.
class QtFileChooser final : public FileChooser {
  public:
    explicit QtFileChooser(QWidget* parent = nullptr) : parent_(parent) {}

    QString openFileName(const FileChoice& choice) override;
    // Asks before overwriting a file; resizable.
    QString saveFileName(const FileChoice& choice) override;

  private:
    QString Run(const FileChoice& choice, bool save);
    QPointer<QWidget> parent_;
};

}  // namespace shell
