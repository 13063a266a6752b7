#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "updater/core/MessagePresenter.h"

namespace updater {

// Boxes without a display: each is written as one line (to stderr unless told
// otherwise) and answered with the next scripted answer, or else with the default
// button of its style. Tests read back what was shown.
class HeadlessMessagePresenter final : public MessagePresenter {
  public:
    struct Box {
        platform::UString caption;
        platform::UString text;
        int style = 0;
    };
    using LineWriter = std::function<void(const std::string&)>;

    HeadlessMessagePresenter();
    explicit HeadlessMessagePresenter(LineWriter writer);

    int ShowMessage(const platform::UString& caption, const platform::UString& text,
                    int style) override;

    // The next boxes take these answers, in order.
    void ScriptAnswers(std::vector<int> answers);
    std::vector<Box> Shown() const;

  private:
    LineWriter writer_;
    mutable std::mutex lock_;
    std::deque<int> answers_;
    std::vector<Box> shown_;
};

}  // namespace updater
