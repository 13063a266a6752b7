#pragma once

#include <QDialog>

class QLabel;

namespace shell {

// The import notice: a borderless box in the dialog colour saying the import runs.
class TfrmImportMessage : public QDialog {
  public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 115;

    explicit TfrmImportMessage(QWidget* parent = nullptr);

    static QColor dialogColour() { return QColor(205, 215, 227); }
    static QString text() { return QStringLiteral("Importing file..."); }

    QLabel* lblMessage() const { return lblMessage_; }

  private:
    QLabel* lblMessage_ = nullptr;
};

}  // namespace shell
