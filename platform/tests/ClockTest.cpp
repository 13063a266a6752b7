/*
 * Checks how waits, sleeps and wall time behave on a clock moved by hand, on one whose sleeps jump
 * ahead, and on the process-wide one. Several tests block a thread in waitFor or waitUntil, hold
 * back until the clock counts it as a waiter, and then end the wait by moving time or by making
 * the predicate true. Results are read after the thread is joined.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/clock/SkippingClock.h"
#include "platform/testing/Eventually.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, WaitEndsWhenTimeIsAdvancedPastTheDeadline) {
    ManualClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool result = true;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = clock.waitFor(lock, cv, 3s, [] { return false; });
    });
    // The deadline counts from the moment the wait begins; advancing sooner would move it to a
    // later time and leave the waiter blocked at join.
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(2999ms);
    EXPECT_EQ(clock.waiterCount(), 1u);
    // 2999 ms leaves the wait pending; one more makes exactly 3 s, and reaching the deadline is
    // enough.
    clock.advance(1ms);
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(clock.waiterCount(), 0u);
}

TEST(ManualClock, WaitEndsWhenThePredicateHolds) {
    ManualClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    bool result = false;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = clock.waitFor(lock, cv, 1h, [&] { return ready; });
    });
    ASSERT_TRUE(clock.awaitWaiters(1));
    {
        // Changed under the waiter's mutex, so the change cannot fall between its predicate check
        // and its sleep, where the notify would be lost.
        std::lock_guard guard(mutex);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(result);
}

TEST(ManualClock, TickCountWrapsAndWallTimeFollows) {
    ManualClock clock;
    clock.setWallTime(std::chrono::system_clock::from_time_t(0));
    std::uint32_t before = clock.tickCount();
    // 2^32 ms is one full turn of the 32-bit tick count, so it reads as before, while wall time,
    // started at 0, shows 4294967 whole seconds.
    clock.advance(std::chrono::milliseconds(0x1'0000'0000LL));
    EXPECT_EQ(clock.tickCount(), before);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.wallNow()), 0x1'0000'0000LL / 1000);
}

TEST(SkippingClock, ASleepEndsAtOnceAndMovesTheClockOn) {
    SkippingClock clock;
    const auto realStart = std::chrono::steady_clock::now();
    const auto start = clock.now();
    const auto wallStart = clock.wallNow();
    clock.sleepFor(1h);
    EXPECT_GE(clock.now() - start, 1h);
    EXPECT_GE(clock.wallNow() - wallStart, 1h);
    // The bounds leave room for real time passing during the call, which counts towards the hour
    // as well.
    const Clock::Duration skipped = clock.skipped();
    EXPECT_LE(skipped, 1h);
    EXPECT_GT(skipped, 59min);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1min);
    // A sleep whose end has passed skips nothing.
    clock.sleepUntil(start + 30min);
    EXPECT_EQ(clock.skipped(), skipped);
}

TEST(SkippingClock, ASleepEndsEveryWaitWhoseDeadlineItPasses) {
    SkippingClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    const auto realStart = std::chrono::steady_clock::now();
    // One absolute deadline for both threads, so the single one-hour sleep passes it for both,
    // however late each began to wait.
    const auto deadline = clock.now() + 10min;
    std::vector<std::thread> waiters;
    int timedOut = 0;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            std::unique_lock lock(mutex);
            // The wait returns with the mutex held again, which guards the counter between the two
            // threads.
            if (!clock.waitUntil(lock, cv, deadline, [] { return false; })) ++timedOut;
        });
    ASSERT_TRUE(platform::testing::eventually([&] { return clock.waiterCount() == 2; }));
    clock.sleepFor(1h);
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(timedOut, 2);
    EXPECT_EQ(clock.waiterCount(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1min);
}

TEST(SkippingClock, AWaitTakesRealTimeAndSkipsNothing) {
    SkippingClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    bool result = false;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = clock.waitFor(lock, cv, 1h, [&] { return ready; });
    });
    ASSERT_TRUE(platform::testing::eventually([&] { return clock.waiterCount() == 1; }));
    {
        std::lock_guard guard(mutex);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(result);

    // Nobody sleeps: the time-out comes in real time.
    const auto realStart = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    EXPECT_FALSE(clock.waitFor(lock, cv, 50ms, [] { return false; }));
    EXPECT_GE(std::chrono::steady_clock::now() - realStart, 50ms);
    EXPECT_EQ(clock.skipped(), Clock::Duration::zero());
}

TEST(Clock, InstalledClockIsCurrentUntilRemoved) {
    ManualClock manual;
    {
        ScopedClock scoped(manual);
        EXPECT_EQ(&Clock::current(), &manual);
    }
    EXPECT_NE(&Clock::current(), &manual);
    // The longest duration added to the present time would overflow; the deadline stops at the
    // latest time point instead.
    EXPECT_EQ(Clock::current().deadlineAfter(Clock::Duration::max()), Clock::TimePoint::max());
}

// Threads still ending while the process exits (an engine closing its link, a unit let
// go of late) wait on the process-wide clock: it must not go before they do. Here a
// static made before the clock's first use reaches it while statics are destroyed.
TEST(ClockDeathTest, TheSystemClockCanBeReachedWhileTheProcessExits) {
    // This style starts the test program anew for the child, so the clock's first use there really
    // comes after the static is made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct LateUser {
                ~LateUser() {
                    Clock& clock = Clock::current();
                    const auto start = clock.now();
                    clock.sleepFor(1ms);
                    // Exit code 3 stands apart from the expected 0, and _Exit leaves at once from
                    // within static destruction.
                    if (clock.now() < start) std::_Exit(3);
                }
            };
            static LateUser late;
            (void)Clock::current().now();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
