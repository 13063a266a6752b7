/*
 * Waits by running a nested event loop, which a repeating timer ends once the condition holds or
 * the deadline has passed. An optional hook shared by all waits runs first on each tick.
 */
#include "program/shell/EventWait.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace shell {
namespace {

// How often the wait looks at the clock; a manual clock in tests moves between looks.
constexpr int kSliceMs = 5;

std::function<void()>& waitHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

ScopedWaitHook::ScopedWaitHook(std::function<void()> hook) {
    waitHook() = std::move(hook);
}
ScopedWaitHook::~ScopedWaitHook() {
    waitHook() = nullptr;
}

bool WaitWithMessagesUntil(platform::Clock::TimePoint deadline, const std::function<bool()>& done) {
    platform::Clock& clock = platform::Clock::current();
    auto finished = [&] { return (done && done()) || clock.now() >= deadline; };
    // With nothing left to wait for, no events are processed at all.
    if (finished()) return done && done();

    QEventLoop loop;
    QTimer slice;
    slice.setInterval(kSliceMs);
    QObject::connect(&slice, &QTimer::timeout, &loop, [&] {
        if (waitHook()) waitHook()();
        if (finished()) loop.quit();
    });
    slice.start();
    loop.exec();
    // The condition is asked afresh, so it must still hold after the loop has quit.
    return done && done();
}

void WaitWithMessages(double seconds) {
    // The negated comparison also catches NaN, besides zero and negative times.
    if (!(seconds > 0)) return;
    const auto ms = std::chrono::milliseconds(std::llround(seconds * 1000.0));
    WaitWithMessagesUntil(platform::Clock::current().deadlineAfter(ms));
}

}  // namespace shell
