#pragma once

#include "updater/controls/ABackgroundDialog.h"

class QEventLoop;

namespace updater::pages {

// A skinned window run modally: Exec shows it and returns once it is finished, with the
// result it was finished with. Closing it by its frame or with Escape finishes it with 0.
class AModalDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    explicit AModalDialog(QWidget* parent = nullptr);

    int Exec();
    int Result() const { return result_; }

  protected:
    // Hides the window and ends a running Exec with `result`.
    void Finish(int result);

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QEventLoop* loop_ = nullptr;
    int result_ = 0;
};

}  // namespace updater::pages
