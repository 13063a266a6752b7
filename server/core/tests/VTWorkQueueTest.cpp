/*
 * Checks when CVTWorkQueue starts its worker, wakes it, calls its idle hook and ends a delay.
 * RecordingWorkQueue overrides the worker's hooks to record each call under a mutex, and the tests
 * wait on those records in real time. The queue's own time-outs run on a ManualClock, so progress
 * on a frozen clock proves that no time-out was needed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "server/core/threads/VTWorkQueue.h"

namespace {

using namespace std::chrono_literals;

// Records processed item types and idle calls; tests wait on it in bounded real time.
class RecordingWorkQueue : public CVTWorkQueue {
  public:
    // The worker calls the overrides below and uses this class's members, so it must end before
    // they are destroyed.
    ~RecordingWorkQueue() override { Stop(); }

    // `count` is the total since construction, not the number of new items. False means that five
    // real seconds passed first.
    bool awaitProcessed(std::size_t count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return processed_.size() >= count; });
    }
    bool awaitIdle(int count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return idle_ >= count; });
    }
    std::vector<std::uint16_t> processed() {
        std::lock_guard guard(mutex_);
        return processed_;
    }

    // Adds one item at the moment the worker finds the queue empty for the first time:
    // the window between its last pop and its reset of the wake event.
    bool addWhenFirstEmpty = false;

  protected:
    ItemPtr PopHead() override {
        ItemPtr item = CVTWorkQueue::PopHead();
        if (!item && addWhenFirstEmpty) {
            // Cleared before the Add, so exactly one extra item is put in. The null result is
            // still returned, and the worker goes on as if the queue were empty.
            addWhenFirstEmpty = false;
            Add(99, 0);
        }
        return item;
    }
    void ProcessItem(CVTQueueItem& item) override {
        std::lock_guard guard(mutex_);
        processed_.push_back(item.GetType());
        cv_.notify_all();
    }
    void OnIdle() override {
        std::lock_guard guard(mutex_);
        ++idle_;
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::uint16_t> processed_;
    int idle_ = 0;
};

TEST(CVTWorkQueue, FirstAddStartsTheWorker) {
    platform::ManualClock clock;  // never advances: nothing may wait for a time-out
    platform::ScopedClock scoped(clock);
    RecordingWorkQueue queue;
    EXPECT_FALSE(queue.IsRunning());
    queue.Add(1, 0);
    ASSERT_TRUE(queue.awaitProcessed(1));
    EXPECT_TRUE(queue.IsRunning());
    EXPECT_FALSE(queue.Start());  // running already
}

TEST(CVTWorkQueue, ItemAddedWhileDrainingIsProcessedWithoutTheIdleTimeOut) {
    platform::ManualClock clock;  // never advances
    platform::ScopedClock scoped(clock);
    RecordingWorkQueue queue;
    // Set before the first Add, which starts the worker that reads it.
    queue.addWhenFirstEmpty = true;
    queue.Add(1, 0);
    // If the wake for item 99 were lost, the worker would sleep on the frozen clock and this wait
    // would fail.
    ASSERT_TRUE(queue.awaitProcessed(2));
    EXPECT_EQ(queue.processed(), (std::vector<std::uint16_t>{1, 99}));
}

TEST(CVTWorkQueue, IdleHookRunsWhenNothingComesWithinTheIdleTimeOut) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    RecordingWorkQueue queue;
    queue.SetIdleTimeout(300);
    ASSERT_TRUE(queue.Start());
    // Advancing before the worker waits would start its 300 ms from the later time, and the idle
    // hook would never run.
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(300ms);
    EXPECT_TRUE(queue.awaitIdle(1));
    // An idle call does not end the worker: it still takes new items.
    queue.Add(5, 0);
    EXPECT_TRUE(queue.awaitProcessed(1));
    EXPECT_TRUE(queue.Stop());
    EXPECT_FALSE(queue.IsRunning());
}

TEST(CVTWorkQueue, DelayHoldsForItsLengthThenIsGone) {
    struct Step {
        // Counted from the step before, so the advances add up.
        std::chrono::milliseconds advance;
        bool delayed;
    };
    struct Case {
        const char* name;
        std::chrono::milliseconds before;  // time advanced before SetDelay(500)
        std::vector<Step> steps;
    };
    // 2^32 ms, after which a 32-bit tick count shows the same value again.
    const std::chrono::milliseconds kTickWrap(0x1'0000'0000LL);
    platform::ManualClock probe;
    // A fresh clock's first tick; the second case needs it to place SetDelay exactly 100 ms before
    // the wrap.
    const std::chrono::milliseconds kStartTick(probe.tickCount());
    // In the first case the delay still holds at 500 ms and is gone at 501. Its last step brings
    // the total to 2^32 ms, where the tick equals that of SetDelay, so a bare comparison of ticks
    // would see a new delay. In the second, 400 ms lands 300 ms past the wrap with the delay still
    // held, and it again ends at 501.
    const Case cases[] = {
        {"plain",
         0ms,
         {{0ms, true},
          {500ms, true},
          {1ms, false},
          // gone: a wrap of the tick count does not bring it back
          {kTickWrap - 501ms, false}}},
        {"across the tick wrap",
         kTickWrap - kStartTick - 100ms,
         {{400ms, true}, {100ms, true}, {1ms, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);
        RecordingWorkQueue queue;
        // Without a SetDelay there is no delay, whatever the clock's first tick is.
        EXPECT_FALSE(queue.IsDelayed());
        clock.advance(c.before);
        queue.SetDelay(500);
        for (const Step& step : c.steps) {
            clock.advance(step.advance);
            EXPECT_EQ(queue.IsDelayed(), step.delayed) << "after " << step.advance.count() << " ms";
        }
    }
}

}  // namespace
