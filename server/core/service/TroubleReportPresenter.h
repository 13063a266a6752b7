#pragma once

#include <string>

// What the handling of trouble reports needs from the server's user interface:
// the tray implementation shows real boxes, the headless one logs them and takes
// the default answer.
class TroubleReportPresenter {
  public:
    enum class BoxIcon { Information, Warning, Error };

    virtual ~TroubleReportPresenter() = default;

    // A box with an OK button and no owner window.
    virtual void showBox(const std::string& caption, const std::string& text, BoxIcon icon) = 0;
    // The server's exit question, with asking. True when it ran the shutdown.
    virtual bool askExitQuestion() = 0;
};
