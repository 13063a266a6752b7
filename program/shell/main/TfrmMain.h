#pragma once

#include <QMainWindow>
#include <functional>

class QToolButton;

namespace shell {

class ErrorLog;
class TfrmMessageLog;

// The program's main window. So far it holds its status bar with the error-log
// button (shown while the error log has lines); the system view, the connection
// list and the commands come with their own parts. It remembers its position in
// "Settings.ini" and starts every run with an empty "TempSettings.ini".
class TfrmMain final : public QMainWindow {
  public:
    explicit TfrmMain(ErrorLog& log);
    ~TfrmMain() override;

    // The error-log window the status-bar button opens.
    void setMessageLog(TfrmMessageLog* messageLog) { messageLog_ = messageLog; }
    QToolButton* errorLogButton() const { return btnErrorLog_; }

    // What a second start of the program asks: the window comes to the front.
    void bringToFront();
    // Called once the window has closed: the run ends then.
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    ErrorLog& log_;
    int listener_;
    QToolButton* btnErrorLog_;
    TfrmMessageLog* messageLog_ = nullptr;
    std::function<void()> onClosed_;
};

}  // namespace shell
