#pragma once

#include <cstdint>
#include <string>

#include "usblib/system/Installed.h"

namespace sys {

// Window messages the library sends.
inline constexpr std::uint32_t kProgressSetRange = 0x401;  // PBM_SETRANGE
inline constexpr std::uint32_t kProgressSetPos = 0x402;    // PBM_SETPOS
// Asks the maker's software to take a product-67 speakerphone out of run-time mode.
inline constexpr std::uint32_t kLeaveRunTimeMessage = 0xC403;

inline constexpr std::uint32_t kMessageBoxWarning = 0x30;  // MB_ICONWARNING | MB_OK

// What the library does to windows: messages to the client's progress bar (named by
// the handle the client passed), a message broadcast to every top-level window, and
// its one message box. The client installs its own; by default messages go nowhere
// and the box is written to standard error.
class IWindowSystem {
  public:
    virtual void sendMessage(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                             std::int64_t lParam) = 0;
    virtual void showMessageBox(const std::u16string& text, const std::u16string& caption,
                                std::uint32_t flags) = 0;

  protected:
    ~IWindowSystem() = default;
};

// A top-level window that hears broadcasts (the maker's software that switches a
// device, played by the simulated world).
class IBroadcastListener {
  public:
    virtual void onBroadcast(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) = 0;

  protected:
    ~IBroadcastListener() = default;
};

class WindowSystem {
  public:
    static void sendMessage(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                            std::int64_t lParam);
    static void showMessageBox(const std::u16string& text, const std::u16string& caption,
                               std::uint32_t flags);
    // Every listener hears it, on the calling thread.
    static void broadcastMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

    static void install(IWindowSystem* windows);
    static void addListener(IBroadcastListener* listener);
    // Once it returns, the listener is called no more.
    static void removeListener(IBroadcastListener* listener);
};

using ScopedWindowSystem = ScopedInstall<IWindowSystem, &WindowSystem::install>;

}  // namespace sys
