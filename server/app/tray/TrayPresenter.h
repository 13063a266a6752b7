#pragma once

#include <functional>
#include <memory>

#include "server/app/ServerPresenter.h"

class QApplication;
class QMenu;
class QSystemTrayIcon;

// The presenter of a server on a desktop: an icon in the notification area with the
// "&Server" menu ("&About", "E&xit"), and real boxes. Only this file uses Qt, so
// the rest of the server builds and runs without it.
class TrayPresenter final : public ServerPresenter {
  public:
    // Makes the application and the presenter when a display with a notification
    // area is there; null otherwise (the caller then runs headless).
    static std::unique_ptr<ServerPresenter> createIfAvailable(int& argc, char** argv);

    // Needs a QApplication.
    TrayPresenter();
    ~TrayPresenter() override;

    void ShowIcon(const std::string& tooltip, MenuCommands commands) override;
    void SetTooltip(const std::string& tooltip) override;
    void RemoveIcon() override;
    void ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    void ShowAbout(const std::string& versionLine, const std::string& notice) override;
    void Pump() override;
    bool NeedsPump() const override { return true; }
    void SetWaitWork(std::function<void()> work) override { waitWork_ = std::move(work); }

    QMenu* Menu() const { return menu_.get(); }
    QSystemTrayIcon* Icon() const { return icon_.get(); }
    // What a click on the icon does (the icon's activation reason as Qt numbers it).
    void OnActivated(int reason);

  private:
    // Runs a modal box while the main thread's other work goes on.
    int runModal(class QDialog& dialog);

    std::unique_ptr<QApplication> ownedApplication_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    MenuCommands commands_;
    std::function<void()> waitWork_;
    bool inNotification_ = false;
    bool aboutOpen_ = false;
};
