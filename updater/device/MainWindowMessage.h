#pragma once

#include <cstdint>

#include "platform/text/UString.h"

namespace updater {

// The messages of the device manager and the pages, with their values.
inline constexpr std::uint32_t WM_DATABASE_CHANGED = 0x8001;
inline constexpr std::uint32_t WM_DEVICE_CHANGED = 0x8002;
inline constexpr std::uint32_t WM_DEVICE_FOUND = 0x8003;
inline constexpr std::uint32_t WM_UPDATE_STATUS = 0x8004;
inline constexpr std::uint32_t WM_UPDATE_RESULT = 0x8005;

// One message on its way to the main window. `text` stands for the wide text the
// lParam of WM_UPDATE_STATUS points at.
struct MainWindowMessage {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    platform::UString text;
};

}  // namespace updater
