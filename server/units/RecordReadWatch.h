#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include "server/core/kdp/KDPPacketSource.h"

// The sender of a unit's read of its own record. The engine hands the unit every read
// that was answered (with the record, without data, or as failed); one left unanswered
// it reports to the read's sender as a failed exchange, which this passes on to the unit.
// Handling that report may end the unit (its last reference goes there), and the unit's
// end lets go of this watch on the same thread: that must not wait for the report it
// runs inside, so the lock may be taken again there and the call runs on a copy.
class RecordReadWatch final : public kdp::IKDPPacketSource {
  public:
    explicit RecordReadWatch(std::function<void()> onFailed) : onFailed_(std::move(onFailed)) {}

    bool IsValid() const override {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(onFailed_);
    }
    void SetQuality(int quality, int) override {
        if (quality != kdp::kQualityCurrentError) return;
        std::lock_guard lock(mutex_);
        if (!onFailed_) return;
        const std::function<void()> onFailed = onFailed_;
        onFailed();
    }
    // The unit is going: a failure reported later reaches no one. Waits for a report
    // that another thread is passing on.
    void Detach() {
        std::lock_guard lock(mutex_);
        onFailed_ = nullptr;
    }

  private:
    mutable std::recursive_mutex mutex_;
    std::function<void()> onFailed_;
};
