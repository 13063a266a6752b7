#pragma once

#include <QPointer>

#include "updater/device/IMainWindowTarget.h"

class QMessageBox;

// The re-plug request as a modal box; without a visible display the text is written
// to standard error and the update goes on.
class QtReplugPrompt : public updater::IReplugPrompt {
  public:
    explicit QtReplugPrompt(bool visible) : visible_(visible) {}
    void Show(const platform::UString& caption, const platform::UString& text) override;
    void Close() override;

  private:
    bool visible_;
    QPointer<QMessageBox> box_;
};
