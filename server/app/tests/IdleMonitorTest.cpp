/*
 * Tests the countdown that ends an unused server, on a clock moved by hand, so that an hour passes
 * at once. The fixture supplies the lock count and counts the idle callbacks; Signal() stands for
 * a fall to zero. The monitor waits on its own while the test runs, so a test lets it reach its
 * wait before moving the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/clock/ManualClock.h"
#include "server/app/IdleMonitor.h"

namespace {

using namespace std::chrono_literals;

class IdleMonitorTest : public ::testing::Test {
  protected:
    platform::ManualClock clock_;
    // Stands before the monitor, so it is built earlier and destroyed later than the monitor that
    // depends on the clock.
    platform::ScopedClock scoped_{clock_};
    std::atomic<int> locks_{0};
    std::atomic<int> idleCalls_{0};
    IdleMonitor monitor_{[this] { return locks_.load(); }, [this] { ++idleCalls_; }};

    // Moves the clock once the monitor sits in its n-th quiet wait.
    void advanceInWait(std::uint64_t wait, platform::Clock::Duration step) {
        ASSERT_TRUE(monitor_.AwaitQuietWaits(wait));
        ASSERT_TRUE(clock_.awaitWaiters(1));
        clock_.advance(step);
    }
};

TEST_F(IdleMonitorTest, AServerNoClientEverUsedKeepsRunning) {
    monitor_.Start();
    ASSERT_TRUE(clock_.awaitWaiters(1));
    clock_.advance(1h);
    monitor_.Stop();
    EXPECT_EQ(idleCalls_, 0);
}

TEST_F(IdleMonitorTest, TheServerEndsEightSecondsAfterTheLastRelease) {
    monitor_.Start();
    monitor_.Signal();
    advanceInWait(1, 7999ms);
    EXPECT_EQ(idleCalls_, 0);
    clock_.advance(1ms);
    ASSERT_TRUE(monitor_.AwaitEnded());
    EXPECT_EQ(idleCalls_, 1);
}

TEST_F(IdleMonitorTest, EveryNewFallToZeroStartsTheWaitAgain) {
    monitor_.Start();
    monitor_.Signal();
    advanceInWait(1, 5s);
    monitor_.Signal();
    advanceInWait(2, 5s);
    EXPECT_EQ(idleCalls_, 0);
    // Still the second wait: 5 s and 3 s make the eight since the second signal, though 13 s have
    // passed since the first.
    advanceInWait(2, 3s);
    ASSERT_TRUE(monitor_.AwaitEnded());
    EXPECT_EQ(idleCalls_, 1);
}

TEST_F(IdleMonitorTest, ANewObjectWithinTheWaitKeepsTheServerUntilItTooIsReleased) {
    monitor_.Start();
    monitor_.Signal();
    locks_ = 1;  // a client took a new object meanwhile
    // The eight seconds run out while a lock is held, so the monitor must not report idle.
    advanceInWait(1, 8s);
    // Back to waiting without limit.
    ASSERT_TRUE(monitor_.AwaitLongWaits(2));
    ASSERT_TRUE(clock_.awaitWaiters(1));
    clock_.advance(1h);
    EXPECT_EQ(idleCalls_, 0);

    locks_ = 0;
    monitor_.Signal();
    advanceInWait(2, 8s);
    ASSERT_TRUE(monitor_.AwaitEnded());
    EXPECT_EQ(idleCalls_, 1);
}

}  // namespace
