#pragma once

#include <deque>
#include <vector>

#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"

namespace shell::test {

// Boxes answered from a script (then by their first button: OK or Yes), every box kept.
class ScriptedPresenter final : public MessageBoxPresenter {
  public:
    void scriptAnswer(int result) { answers.push_back(result); }

    bool boxVisible() const override { return false; }
    int showModal(const MessageBoxRequest& request) override {
        boxes.push_back(request);
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return request.style.buttons == BoxButtons::Ok ? kBoxResultOk : kBoxResultYes;
    }
    void showModeless(const MessageBoxRequest& request) override { boxes.push_back(request); }

    std::deque<int> answers;
    std::vector<MessageBoxRequest> boxes;
};

}  // namespace shell::test
