#pragma once

#include <QScrollArea>

namespace dialogs {

// Holds a dialog's pages: asks for all the room its page wants, so the dialog opens as
// large as its page, but lets the dialog be cut to a screen too small for it, and then
// scrolls the page.
class PageScrollArea final : public QScrollArea {
  public:
    explicit PageScrollArea(QWidget* page, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace dialogs
