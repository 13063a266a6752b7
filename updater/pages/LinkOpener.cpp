/*
 * Opens an address with the installed function or else the desktop's handler, guarding the
 * function with a mutex.
 */
#include "updater/pages/LinkOpener.h"

#include <QDesktopServices>
#include <mutex>

namespace updater::pages {
namespace {

std::mutex& functionLock() {
    static std::mutex lock;
    return lock;
}

LinkOpener::Function& installed() {
    static LinkOpener::Function function;
    return function;
}

}  // namespace

bool LinkOpener::Open(const QUrl& address) {
    Function function;
    {
        // The lock covers just the copy, so the function may itself call SetFunction without a
        // deadlock.
        std::lock_guard guard(functionLock());
        function = installed();
    }
    if (function) return function(address);
    return QDesktopServices::openUrl(address);
}

void LinkOpener::SetFunction(Function function) {
    std::lock_guard guard(functionLock());
    installed() = std::move(function);
}

}  // namespace updater::pages
