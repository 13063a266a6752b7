/*
 * Runs a thread that, once per period, takes the unit's list of meters and sends a made-up level
 * report for each. start() and stop() bracket the thread through stopping_, which mutex_ guards
 * and wake_ signals; the destructor stops it too, so the thread never outlives the object.
 */
#include "sim/unit/SimMeters.h"

#include "platform/clock/Clock.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimUnit.h"

namespace sim {

SimMeters::~SimMeters() {
    stop();
}

void SimMeters::start(int rate) {
    if (rate <= 0 || thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
    thread_ = std::thread([this, period] { run(period); });
}

void SimMeters::stop() {
    {
        // Set under the lock so that run() cannot test the flag, miss the change and then sleep
        // through the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::size_t SimMeters::tick() {
    const auto meters = unit_.meters();
    // A level that moves, so each report differs from the one before: -40 to -21 dB.
    const std::uint32_t round = round_++;
    for (const auto& [channel, group, type] : meters) {
        SimFrame report;
        report.deviceType = unit_.deviceType();
        report.deviceId = unit_.config().deviceId;
        report.command = kdp::cmd::LVL;
        report.setWord(0, (std::uint32_t{channel} << 24) | (std::uint32_t{group} << 16) | type);
        // In hundredths of a dB: round 0 on channel 1 gives -4000 + 100 = -3900. The sum is
        // unsigned and wraps; the cast restores the sign.
        const auto level = static_cast<std::int32_t>(-4000 + 100 * ((round + channel) % 20));
        report.setWord(1, static_cast<std::uint32_t>(level));
        unit_.sendReport(report);
    }
    return meters.size();
}

void SimMeters::run(std::chrono::nanoseconds period) {
    auto& clock = platform::Clock::current();
    // Deadlines one period apart, so a slow round does not slow the rate.
    auto next = clock.now() + std::chrono::duration_cast<platform::Clock::Duration>(period);
    std::unique_lock lock(mutex_);
    while (!clock.waitUntil(lock, wake_, next, [this] { return stopping_; })) {
        // Released during the round so that stop() can set the flag without waiting for the sends.
        lock.unlock();
        tick();
        lock.lock();
        next += std::chrono::duration_cast<platform::Clock::Duration>(period);
    }
}

}  // namespace sim
