/*
 * Sets a deadline at the start and compares the clock with it when asked; nothing fires by itself.
 */
#include "program/shell/SplashTimer.h"

namespace shell {

void SplashTimer::start() {
    deadline_ = platform::Clock::current().deadlineAfter(kInterval);
    started_ = true;
    stopped_ = false;
}

bool SplashTimer::running() const {
    return started_ && !stopped_ && platform::Clock::current().now() < deadline_;
}

}  // namespace shell
