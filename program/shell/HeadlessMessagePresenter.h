#pragma once

#include <QString>
#include <deque>
#include <functional>

#include "program/shell/MessageBoxPresenter.h"

namespace shell {

// The boxes of a program without a display: each is written as a line ("caption:
// text", to stderr unless told otherwise) and answered at once, by the next scripted
// answer when a test gave one, else by its first button (Yes, Continue or OK).
class HeadlessMessagePresenter final : public MessageBoxPresenter {
  public:
    using LineWriter = std::function<void(const QString&)>;

    HeadlessMessagePresenter();
    explicit HeadlessMessagePresenter(LineWriter writer);

    void scriptAnswer(int result) { answers_.push_back(result); }

    bool boxVisible() const override { return false; }
    int showModal(const MessageBoxRequest& request) override;
    void showModeless(const MessageBoxRequest& request) override;

  private:
    LineWriter writer_;
    std::deque<int> answers_;
};

}  // namespace shell
