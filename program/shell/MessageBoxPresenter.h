#pragma once

#include <QString>

#include "program/shell/MessageBoxStyle.h"

namespace shell {

struct MessageBoxRequest {
    QString text;
    QString caption;
    BoxStyle style;
};

// What shows the program's message boxes: the message form on a display, or a
// headless stand-in (tests, no display). Used on the user-interface thread only.
class MessageBoxPresenter {
  public:
    virtual ~MessageBoxPresenter() = default;

    // Whether a box is up now.
    virtual bool boxVisible() const = 0;
    // Shows the box and waits for the answer: one of the kBoxResult values.
    virtual int showModal(const MessageBoxRequest& request) = 0;
    // Shows the box on top of the windows and returns at once.
    virtual void showModeless(const MessageBoxRequest& request) = 0;
    // Takes down a box that is up, as closing it would (a modal one answers Cancel):
    // the session is ending and nobody is left to answer it.
    virtual void dismiss() {}
};

}  // namespace shell
