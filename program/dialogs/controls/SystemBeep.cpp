/*
 * Sounds the application's beep unless a hook is set; each ScopedBeepHook puts back the hook it
 * replaced, so nested ones must end in reverse order.
 */
#include "program/dialogs/controls/SystemBeep.h"

#include <QApplication>
#include <utility>

namespace controls {
namespace {

std::function<void()>& beepHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void Beep() {
    if (beepHook()) {
        beepHook()();
        return;
    }
    QApplication::beep();
}

ScopedBeepHook::ScopedBeepHook(std::function<void()> hook)
    : previous_(std::exchange(beepHook(), std::move(hook))) {}

ScopedBeepHook::~ScopedBeepHook() {
    beepHook() = std::move(previous_);
}

}  // namespace controls
