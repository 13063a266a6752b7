#pragma once

#include <cstdint>

#include "platform/text/UString.h"

namespace updater {

// The messages the device manager sends to the main window, one method each. They
// are always called on the GUI thread.
class IMainWindowTarget {
  public:
    virtual void OnDatabaseChanged(std::uint64_t wParam) = 0;  // WM_DATABASE_CHANGED
    virtual void OnDeviceChanged() = 0;                        // WM_DEVICE_CHANGED
    virtual void OnDeviceFound(std::uint64_t wParam) = 0;      // WM_DEVICE_FOUND
    // The text lives only during the call.
    virtual void OnUpdateStatus(const platform::UString& text) = 0;  // WM_UPDATE_STATUS
    virtual void OnUpdateResult(std::int64_t result) = 0;            // WM_UPDATE_RESULT

    virtual ~IMainWindowTarget() = default;
};

// The box that asks the user to replug the device during an update. Both calls
// come on the GUI thread: Show returns when the user answered or Close was called.
class IReplugPrompt {
  public:
    virtual void Show(const platform::UString& caption, const platform::UString& text) = 0;
    // Closes an open box as if OK had been clicked; nothing when none is open.
    virtual void Close() = 0;

    virtual ~IReplugPrompt() = default;
};

// A progress bar the library moves through its window handle.
class IProgressBar {
  public:
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetPosition(int position) = 0;

    virtual ~IProgressBar() = default;
};

}  // namespace updater
