#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "updater/device/IMainWindowTarget.h"

// The one table of window handles in the process, through which the USB library
// moves the client's progress bar. The executable exports the function below, and
// the library finds it by name, so a library loaded later reaches this very table.
extern "C" void VantorelSendWindowMessage(std::uint32_t window, std::uint32_t message,
                                          std::uint64_t wParam, std::int64_t lParam);

namespace updater {

inline constexpr std::uint32_t PBM_SETRANGE = 0x401;
inline constexpr std::uint32_t PBM_SETPOS = 0x402;

class ProgressHandleTable {
  public:
    // A new handle (never 0) for `bar`, valid until Unregister.
    static std::uint32_t Register(IProgressBar* bar);
    static void Unregister(std::uint32_t handle);

    // Delivers a message on the GUI thread, the sender waiting as for a blocking
    // send; a handle that names no bar is ignored.
    static void Send(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                     std::int64_t lParam);

  private:
    static std::mutex mutex_;
    static std::map<std::uint32_t, IProgressBar*> bars_;
    static std::uint32_t next_;
};

// Registers a bar for as long as it lives.
class ScopedProgressHandle {
  public:
    explicit ScopedProgressHandle(IProgressBar* bar)
        : handle_(bar ? ProgressHandleTable::Register(bar) : 0) {}
    ~ScopedProgressHandle() {
        if (handle_) ProgressHandleTable::Unregister(handle_);
    }
    ScopedProgressHandle(const ScopedProgressHandle&) = delete;
    ScopedProgressHandle& operator=(const ScopedProgressHandle&) = delete;
    std::uint32_t handle() const { return handle_; }

  private:
    std::uint32_t handle_;
};

}  // namespace updater
