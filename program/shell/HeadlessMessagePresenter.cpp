/*
 * Writes each box as a line through one writer and answers modal ones without waiting.
 */
#include "program/shell/HeadlessMessagePresenter.h"

#include <cstdio>

namespace shell {

HeadlessMessagePresenter::HeadlessMessagePresenter()
    : HeadlessMessagePresenter([](const QString& line) {
          std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
      }) {}

HeadlessMessagePresenter::HeadlessMessagePresenter(LineWriter writer)
    : writer_(std::move(writer)) {}

int HeadlessMessagePresenter::showModal(const MessageBoxRequest& request) {
    showModeless(request);
    if (!answers_.empty()) {
        // Answers are used up in the order given, one per modal box, and are not checked against
        // its buttons.
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    // Needs at least one button: front() of an empty list is undefined.
    return boxButtons(request.style.buttons).front().result;
}

void HeadlessMessagePresenter::showModeless(const MessageBoxRequest& request) {
    writer_(request.caption + QStringLiteral(": ") + request.text);
}

}  // namespace shell
