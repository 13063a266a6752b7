/*
 * Keeps the one message presenter of the process and turns the arguments of a message call into a
 * request that it shows with or without waiting.
 */
#include "program/shell/TANDUMessages.h"

#include "program/shell/HeadlessMessagePresenter.h"

namespace shell {
namespace {

std::unique_ptr<MessageBoxPresenter>& installed() {
    static std::unique_ptr<MessageBoxPresenter> presenter =
        std::make_unique<HeadlessMessagePresenter>();
    return presenter;
}

}  // namespace

MessageBoxPresenter& messagePresenter() {
    return *installed();
}

void installMessagePresenter(std::unique_ptr<MessageBoxPresenter> presenter) {
    // A null argument puts the headless presenter back, so messagePresenter() has an object to
    // return after this call too.
    installed() = presenter ? std::move(presenter) : std::make_unique<HeadlessMessagePresenter>();
}

int ShowMessageBox(const QString& text, const QString& caption, int flags, bool modal) {
    const MessageBoxRequest request{text, caption, BoxStyle::fromFlags(flags)};
    MessageBoxPresenter& presenter = messagePresenter();
    if (modal && !presenter.boxVisible()) return presenter.showModal(request);
    presenter.showModeless(request);
    return kBoxResultNotWaited;
}

}  // namespace shell
