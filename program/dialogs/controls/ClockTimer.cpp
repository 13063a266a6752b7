#include "program/dialogs/controls/ClockTimer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace controls {
namespace {

// Every live timer, so FireDue can find them; the GUI thread alone touches it.
std::vector<ClockTimer*>& liveTimers() {
    static std::vector<ClockTimer*> timers;
    return timers;
}

bool isLive(const ClockTimer* timer) {
    const auto& timers = liveTimers();
    return std::find(timers.begin(), timers.end(), timer) != timers.end();
}

}  // namespace

ClockTimer::ClockTimer(Handler onTimeout) : onTimeout_(std::move(onTimeout)) {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake_, &QTimer::timeout, [this] { onWake(); });
    liveTimers().push_back(this);
}

ClockTimer::~ClockTimer() {
    auto& timers = liveTimers();
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void ClockTimer::start(std::chrono::milliseconds interval) {
    interval_ = std::max(interval, std::chrono::milliseconds(0));
    deadline_ = platform::Clock::current().deadlineAfter(interval_);
    active_ = true;
    arm();
}

void ClockTimer::stop() {
    active_ = false;
    wake_.stop();
}

bool ClockTimer::due() const {
    return active_ && platform::Clock::current().now() >= deadline_;
}

void ClockTimer::arm() {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - platform::Clock::current().now());
    wake_.start(static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 24 * 3600 * 1000)));
}

void ClockTimer::fire() {
    // The next time is set before the handler runs, so the handler may change the
    // interval or stop the timer.
    deadline_ = platform::Clock::current().deadlineAfter(interval_);
    arm();
    if (onTimeout_) onTimeout_();
}

void ClockTimer::onWake() {
    if (!active_) return;
    if (due()) {
        fire();
    } else {
        arm();
    }
}

void ClockTimer::FireDue() {
    std::vector<ClockTimer*> due;
    for (ClockTimer* timer : liveTimers()) {
        if (timer->due()) due.push_back(timer);
    }
    std::stable_sort(due.begin(), due.end(), [](const ClockTimer* a, const ClockTimer* b) {
        return a->deadline_ < b->deadline_;
    });
    for (ClockTimer* timer : due) {
        // A handler may stop or destroy a timer that was due as well.
        if (isLive(timer) && timer->due()) timer->fire();
    }
}

}  // namespace controls
