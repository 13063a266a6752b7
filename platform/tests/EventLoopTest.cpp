/*
 * Checks that posted tasks and timer callbacks run in order on the thread that runs the loop, and
 * that quit hands its code to run. Other threads take part by posting, by quitting or by moving
 * the clock. With a manual clock installed before the loop is made, time stands still until a test
 * advances it, and runPending makes one pass, so each step can be checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/loop/EventLoop.h"
#include "platform/testing/Eventually.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(EventLoop, PostsFromOtherThreadsRunInOrderOnTheLoopThread) {
    EventLoop loop;
    constexpr int kProducers = 3;
    constexpr int kEach = 200;
    std::vector<std::vector<int>> seen(kProducers);  // touched only on the loop thread
    // Needs no lock, nor does the flag below: tasks change them on the loop thread, and the test
    // reads them after run has returned.
    int total = 0;
    bool allOnLoopThread = true;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                loop.post([&, p, i] {
                    allOnLoopThread = allOnLoopThread && loop.isLoopThread();
                    seen[p].push_back(i);
                    // Task 600 of 3 x 200 quits, so no post is left over when run returns.
                    if (++total == kProducers * kEach) loop.quit(42);
                });
            }
        });
    }
    EXPECT_EQ(loop.run(), 42);
    for (std::thread& producer : producers) producer.join();

    EXPECT_TRUE(allOnLoopThread);
    EXPECT_FALSE(loop.isLoopThread());
    for (const std::vector<int>& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kEach));
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

TEST(EventLoop, TimersFireByTheClock) {
    ManualClock clock;
    ScopedClock scoped(clock);
    EventLoop loop;
    std::string fired;
    EventLoop::TimerId repeating = loop.startTimer(1s, [&] { fired += 'R'; });
    loop.singleShot(500ms, [&] { fired += 'S'; });
    loop.post([&] { fired += 'P'; });

    struct Step {
        std::chrono::milliseconds advance;
        const char* firedSoFar;
    };
    // Total time after each step is 0, 499, 500, 999, 1000, 2000, 7000, 7999 and 8000 ms. The 5 s
    // step passes five due times, 3000 to 7000, yet adds one R, and the next comes at 8000, still
    // on the one-second grid.
    const Step steps[] = {
        {0ms, "P"},       {499ms, "P"},    {1ms, "PS"},   {499ms, "PS"},
        {1ms, "PSR"},     {1s, "PSRR"},    {5s, "PSRRR"},  // a late loop catches up with one call
        {999ms, "PSRRR"}, {1ms, "PSRRRR"},
    };
    for (const Step& step : steps) {
        clock.advance(step.advance);
        loop.runPending();
        EXPECT_EQ(fired, step.firedSoFar) << "after " << step.advance.count() << " ms";
    }
    EXPECT_TRUE(loop.cancelTimer(repeating));
    EXPECT_FALSE(loop.cancelTimer(repeating));
    clock.advance(10s);
    EXPECT_EQ(loop.runPending(), 0u);
    EXPECT_EQ(fired, "PSRRRR");
}

TEST(EventLoop, RunWaitsOnTheClockAndQuitReturnsTheCode) {
    ManualClock clock;
    ScopedClock scoped(clock);
    EventLoop loop;
    std::atomic<int> ticks = 0;
    EventLoop::TimerId timer = 0;
    timer = loop.startTimer(1s, [&] {
        if (++ticks == 2) {
            loop.cancelTimer(timer);
            loop.quit(3);
        }
    });
    int code = -1;
    std::thread runner([&] { code = loop.run(); });
    for (int i = 0; i < 2; ++i) {
        // Time is moved once the loop waits on the clock, in the second round again after the
        // first tick's callback.
        ASSERT_TRUE(clock.awaitWaiters(1));
        clock.advance(1s);
        platform::testing::eventually([&] { return ticks.load() == i + 1; });
        ASSERT_EQ(ticks.load(), i + 1);
    }
    runner.join();
    EXPECT_EQ(code, 3);
    EXPECT_EQ(ticks.load(), 2);

    // Ready to run again; a quit from another thread ends it.
    std::thread quitter([&] {
        // Quitting once the loop is waiting shows that quit wakes it, with no timer left to do so.
        ASSERT_TRUE(clock.awaitWaiters(1));
        loop.quit(0);
    });
    EXPECT_EQ(loop.run(), 0);
    quitter.join();
}

TEST(EventLoop, TasksMayPostAndStartTimersFromTheLoop) {
    ManualClock clock;
    ScopedClock scoped(clock);
    EventLoop loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
        // Even a timer of 0 ms started in a task waits for the next pass, where it runs after the
        // posted task.
        loop.singleShot(0ms, [&] { order.push_back(4); });
    });
    loop.post([&] { order.push_back(2); });
    EXPECT_EQ(loop.runPending(), 2u);  // only what was posted before the call
    EXPECT_EQ(loop.runPending(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace platform
