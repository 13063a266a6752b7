#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace shell {

class ErrorLog;
class PictureButton;

// The "Error Log" window: the lines of the error log in a read-only memo, "Clear"
// (empties the log, which hides the status-bar button, and closes) and "Close".
// Closing only hides it; the lines stay until the program ends.
class TfrmMessageLog final : public QDialog {
  public:
    explicit TfrmMessageLog(ErrorLog& log, QWidget* mainWindow = nullptr);
    ~TfrmMessageLog() override;

    // Shows the window without waiting, centred on the main window.
    void showLog();

    QPlainTextEdit* memo() const { return memo_; }
    PictureButton* clearButton() const { return clear_; }
    PictureButton* closeButton() const { return close_; }

  private:
    ErrorLog& log_;
    int listener_;
    QPlainTextEdit* memo_;
    PictureButton* clear_;
    PictureButton* close_;
};

}  // namespace shell
