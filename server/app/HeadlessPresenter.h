#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "server/app/ServerPresenter.h"

// The presenter of a server without a display: boxes and the about box are written
// as lines (to stderr unless told otherwise), questions take their default answer,
// and there is no icon to click.
class HeadlessPresenter final : public ServerPresenter {
  public:
    using LineWriter = std::function<void(const std::string&)>;

    HeadlessPresenter();
    explicit HeadlessPresenter(LineWriter writer);

    void ShowIcon(const std::string& tooltip, MenuCommands commands) override;
    void SetTooltip(const std::string& tooltip) override;
    void RemoveIcon() override;
    void ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    void ShowAbout(const std::string& versionLine, const std::string& notice) override;

  private:
    LineWriter writer_;
};
