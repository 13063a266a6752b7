#pragma once

#include <functional>
#include <string>

#include "server/core/service/TroubleReportPresenter.h"

// What the server shows the user: its notification-area icon with the "&Server"
// menu, its boxes and its about box. The tray implementation shows them on a
// display; the headless one logs them and takes the default answers. Every call
// comes on the main thread, and the menu's commands are called back on it.
class ServerPresenter {
  public:
    using BoxIcon = TroubleReportPresenter::BoxIcon;

    struct MenuCommands {
        std::function<void()> about;
        std::function<void()> exit;
    };

    virtual ~ServerPresenter() = default;

    virtual void ShowIcon(const std::string& tooltip, MenuCommands commands) = 0;
    virtual void SetTooltip(const std::string& tooltip) = 0;
    virtual void RemoveIcon() = 0;

    // A box with an OK button and no owner window.
    virtual void ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) = 0;
    // A question with a question icon and Yes and No; Yes is the default answer.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // The about box, caption "About ...", the two lines and an OK button.
    virtual void ShowAbout(const std::string& versionLine, const std::string& notice) = 0;

    // Lets the presenter handle its own events; called regularly on the main thread.
    virtual void Pump() {}
    virtual bool NeedsPump() const { return false; }
    // Work the presenter runs while it waits for the user in a box, so the main
    // thread's other work goes on meanwhile.
    virtual void SetWaitWork(std::function<void()> work) { (void)work; }
};
