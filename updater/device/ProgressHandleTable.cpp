/*
 * Turns window-style progress messages into calls on a bar, through a process-wide map from handle
 * to bar guarded by a mutex. A message enters by the C function, is filtered on the sender's
 * thread and is then carried by GuiThreadCaller to the GUI thread, where the bar is looked up and
 * moved.
 */
#include "updater/device/ProgressHandleTable.h"

#include "updater/device/GuiThreadCaller.h"

namespace updater {

std::mutex ProgressHandleTable::mutex_;
std::map<std::uint32_t, IProgressBar*> ProgressHandleTable::bars_;
std::uint32_t ProgressHandleTable::next_ = 1;

std::uint32_t ProgressHandleTable::Register(IProgressBar* bar) {
    std::lock_guard guard(mutex_);
    std::uint32_t handle = next_++;
    // Zero means "no window" in Send, so the counter skips it when it wraps after 0xFFFFFFFF.
    if (next_ == 0) next_ = 1;
    bars_[handle] = bar;
    return handle;
}

void ProgressHandleTable::Unregister(std::uint32_t handle) {
    std::lock_guard guard(mutex_);
    bars_.erase(handle);
}

void ProgressHandleTable::Send(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                               std::int64_t lParam) {
    if (window == 0 || (message != PBM_SETRANGE && message != PBM_SETPOS)) return;
    GuiThreadCaller::Send([&] {
        // Looked up on the GUI thread, where bars are made and destroyed.
        IProgressBar* bar = nullptr;
        {
            std::lock_guard guard(mutex_);
            auto found = bars_.find(window);
            if (found != bars_.end()) bar = found->second;
        }
        if (!bar) return;
        if (message == PBM_SETRANGE) {
            // Minimum in the low word, maximum in the high one: 0x00640000 is 0 to 100.
            const auto range = static_cast<std::uint32_t>(lParam);
            bar->SetRange(static_cast<int>(range & 0xFFFF), static_cast<int>(range >> 16));
        } else {
            bar->SetPosition(static_cast<int>(wParam));
        }
    });
}

}  // namespace updater

extern "C" void VantorelSendWindowMessage(std::uint32_t window, std::uint32_t message,
                                          std::uint64_t wParam, std::int64_t lParam) {
    updater::ProgressHandleTable::Send(window, message, wParam, lParam);
}
