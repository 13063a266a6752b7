#pragma once

#include <QPointer>
#include <QWidget>

#include "program/main/TfrmImportMessage.h"

namespace shell {

// The one import notice of the main window: shown modal to the user, centred on the
// window, without holding up the caller (the import's end or time-out closes it).
class ImportNotice {
  public:
    explicit ImportNotice(QWidget* mainWindow) : mainWindow_(mainWindow) {}

    // Creates and shows the notice unless it is up already.
    void Show();
    // Closes the notice when it is up; closing frees it.
    void Hide();
    // The life cycle's posted calls: shown or hidden.
    void Set(bool shown) { shown ? Show() : Hide(); }

    TfrmImportMessage* window() const { return window_; }

  private:
    QPointer<QWidget> mainWindow_;
    QPointer<TfrmImportMessage> window_;
};

}  // namespace shell
