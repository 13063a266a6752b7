#include "usblib/system/WindowSystem.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/text/Utf.h"

namespace sys {
namespace {

constinit Installed<IWindowSystem> installedWindows;

// Held while a broadcast is delivered, so a removed listener is never called late.
std::recursive_mutex& listenerMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::vector<IBroadcastListener*>& listeners() {
    static std::vector<IBroadcastListener*> list;
    return list;
}

// The client program's window table, when the program exports it: a library loaded
// into the program reaches the program's own windows through it, not a copy of its own.
using ProcessSend = void (*)(std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t);
ProcessSend processSend() {
    static const auto send =
        reinterpret_cast<ProcessSend>(dlsym(RTLD_DEFAULT, "VantorelSendWindowMessage"));
    return send;
}

}  // namespace

void WindowSystem::sendMessage(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                               std::int64_t lParam) {
    if (IWindowSystem* windows = installedWindows.get()) {
        windows->sendMessage(window, message, wParam, lParam);
        return;
    }
    if (ProcessSend send = processSend()) send(window, message, wParam, lParam);
}

void WindowSystem::showMessageBox(const std::u16string& text, const std::u16string& caption,
                                  std::uint32_t flags) {
    if (IWindowSystem* windows = installedWindows.get()) {
        windows->showMessageBox(text, caption, flags);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", platform::utf16ToUtf8(caption).c_str(),
                 platform::utf16ToUtf8(text).c_str());
}

void WindowSystem::broadcastMessage(std::uint32_t message, std::uint64_t wParam,
                                    std::int64_t lParam) {
    std::lock_guard guard(listenerMutex());
    for (IBroadcastListener* listener : listeners()) listener->onBroadcast(message, wParam, lParam);
}

void WindowSystem::install(IWindowSystem* windows) {
    installedWindows.install(windows);
}

void WindowSystem::addListener(IBroadcastListener* listener) {
    std::lock_guard guard(listenerMutex());
    listeners().push_back(listener);
}

void WindowSystem::removeListener(IBroadcastListener* listener) {
    std::lock_guard guard(listenerMutex());
    std::erase(listeners(), listener);
}

}  // namespace sys
