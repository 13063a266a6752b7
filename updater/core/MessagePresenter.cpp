/*
 * Keeps one process-wide presenter in a slot guarded by a mutex and works out which button a box
 * style makes the default. Current hands out a shared_ptr copy, so a caller can finish its box on
 * the old presenter after another thread has installed a new one.
 */
#include "updater/core/MessagePresenter.h"

#include <mutex>

#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/MessageBoxStyle.h"

namespace updater {
namespace {

// Boxes may be asked for from the library's threads, so the slot is locked and the
// presenter is called outside the lock.
std::mutex& slotLock() {
    static std::mutex lock;
    return lock;
}

// Callers hold slotLock() for as long as they use the returned reference.
std::shared_ptr<MessagePresenter>& slot() {
    static std::shared_ptr<MessagePresenter> installed;
    return installed;
}

}  // namespace

void MessagePresenter::Install(std::shared_ptr<MessagePresenter> presenter) {
    std::lock_guard<std::mutex> guard(slotLock());
    slot() = std::move(presenter);
}

std::shared_ptr<MessagePresenter> MessagePresenter::Current() {
    std::lock_guard<std::mutex> guard(slotLock());
    // Check and fill share one lock, so threads that call at the same time get the same headless
    // presenter.
    if (!slot()) slot() = std::make_shared<HeadlessMessagePresenter>();
    return slot();
}

int MessagePresenter::DefaultAnswer(int style) {
    int buttons[3] = {kAnswerOk, kAnswerOk, kAnswerOk};
    int count = 1;
    switch (style & kBoxButtonMask) {
        case kBoxOkCancel:
            buttons[0] = kAnswerOk, buttons[1] = kAnswerCancel, count = 2;
            break;
        case kBoxAbortRetryIgnore:
            buttons[0] = kAnswerAbort, buttons[1] = kAnswerRetry, buttons[2] = kAnswerIgnore;
            count = 3;
            break;
        case kBoxYesNoCancel:
            buttons[0] = kAnswerYes, buttons[1] = kAnswerNo, buttons[2] = kAnswerCancel;
            count = 3;
            break;
        case kBoxYesNo:
            buttons[0] = kAnswerYes, buttons[1] = kAnswerNo, count = 2;
            break;
        case kBoxRetryCancel:
            buttons[0] = kAnswerRetry, buttons[1] = kAnswerCancel, count = 2;
            break;
        default:
            break;
    }
    int index = 0;
    // kBoxYesNo with kBoxDefaultButton3 is 0x204: index becomes 2 while count is 2, so the answer
    // is kAnswerYes. With kBoxYesNoCancel, 0x203, the same index gives kAnswerCancel.
    if ((style & kBoxDefaultMask) == kBoxDefaultButton2) index = 1;
    if ((style & kBoxDefaultMask) == kBoxDefaultButton3) index = 2;
    // A default beyond the set falls back to its first button.
    return buttons[index < count ? index : 0];
}

}  // namespace updater
