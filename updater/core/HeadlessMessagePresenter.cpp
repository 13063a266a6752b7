/*
 * Answers message boxes without showing them: each call picks an answer, records the box and
 * writes a line. One lock guards the scripted answers and the recorded boxes.
 */
#include "updater/core/HeadlessMessagePresenter.h"

#include <cstdio>

#include "platform/text/Utf.h"

namespace updater {

HeadlessMessagePresenter::HeadlessMessagePresenter()
    : HeadlessMessagePresenter(
          [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }) {}

HeadlessMessagePresenter::HeadlessMessagePresenter(LineWriter writer)
    : writer_(std::move(writer)) {}

int HeadlessMessagePresenter::ShowMessage(const platform::UString& caption,
                                          const platform::UString& text, int style) {
    int answer = DefaultAnswer(style);
    {
        std::lock_guard<std::mutex> guard(lock_);
        shown_.push_back(Box{caption, text, style});
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
    }
    // Runs after the lock is released, so a writer may call Shown or ScriptAnswers without
    // deadlock. An empty writer drops the line, but the box is still recorded.
    if (writer_) {
        writer_("[" + platform::utf16ToUtf8(caption) + "] " + platform::utf16ToUtf8(text) + " -> " +
                std::to_string(answer));
    }
    return answer;
}

void HeadlessMessagePresenter::ScriptAnswers(std::vector<int> answers) {
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces answers not yet used instead of adding to them.
    answers_.assign(answers.begin(), answers.end());
}

std::vector<HeadlessMessagePresenter::Box> HeadlessMessagePresenter::Shown() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
}

}  // namespace updater
