#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"
#include "server/core/threads/VTMultiWorkQueue.h"

namespace {

using namespace std::chrono_literals;

using platform::testing::eventually;

struct Processed {
    int worker;
    std::uint16_t type;
};

// What the workers did; tests wait on it in bounded real time.
class Journal {
  public:
    void record(int worker, std::uint16_t type) {
        std::lock_guard guard(mutex_);
        done_.push_back({worker, type});
        cv_.notify_all();
    }
    bool await(std::size_t count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return done_.size() >= count; });
    }
    std::vector<Processed> done() {
        std::lock_guard guard(mutex_);
        return done_;
    }
    // Process blocks while the journal is held.
    void hold() { held_ = true; }
    void release() {
        std::lock_guard guard(mutex_);
        held_ = false;
        cv_.notify_all();
    }
    void waitWhileHeld() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 5s, [&] { return !held_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Processed> done_;
    bool held_ = false;
};

class TestWorker : public CVTMultiWorker {
  public:
    TestWorker(Journal& journal, int index) : journal_(journal), index_(index) {}
    ~TestWorker() override { Stop(); }

  protected:
    void TakeItem(CVTQueueItem& item) override { type_ = item.GetType(); }
    void Process() override {
        journal_.waitWhileHeld();
        journal_.record(index_, type_);
    }

  private:
    Journal& journal_;
    int index_;
    std::uint16_t type_ = 0;
};

class TestMultiQueue : public CVTMultiWorkQueue {
  public:
    explicit TestMultiQueue(Journal& journal) : journal_(journal) {}
    ~TestMultiQueue() override { StopWorkers(); }

    std::set<int> leaveEmpty;
    bool leaveFilled = false;

  protected:
    void CreateWorker(int index) override {
        if (!leaveEmpty.contains(index))
            SetWorker(index, std::make_unique<TestWorker>(journal_, index));
    }
    void DestroyWorker(int index) override {
        if (!leaveFilled) CVTMultiWorkQueue::DestroyWorker(index);
    }

  private:
    Journal& journal_;
};

TEST(CVTMultiWorkQueue, WorkerCountOutsideOneToFiveOrASecondStartIsRefused) {
    for (int count : {0, 6, -1}) {
        SCOPED_TRACE(count);
        Journal journal;
        TestMultiQueue queue(journal);
        vtSetLastError(kVTErrorNone);
        EXPECT_FALSE(queue.StartWorkers(count));
        EXPECT_EQ(vtLastError(), kVTErrorMultiThreadQueue);
        EXPECT_FALSE(queue.HasWorkers());
        EXPECT_FALSE(queue.IsRunning());
    }
    Journal journal;
    TestMultiQueue queue(journal);
    ASSERT_TRUE(queue.StartWorkers(1));
    vtSetLastError(kVTErrorNone);
    EXPECT_FALSE(queue.StartWorkers(2));  // started already
    EXPECT_EQ(vtLastError(), kVTErrorMultiThreadQueue);
    EXPECT_NE(queue.GetWorker(0), nullptr);
    EXPECT_EQ(queue.GetWorker(1), nullptr);
}

TEST(CVTMultiWorkQueue, SlotLeftEmptyIsReportedAndTheOtherWorkerCarriesTheLoad) {
    platform::ManualClock clock;  // never advances: no step may wait for a time-out
    platform::ScopedClock scoped(clock);
    Journal journal;
    TestMultiQueue queue(journal);
    queue.leaveEmpty = {0};
    vtSetLastError(kVTErrorNone);
    EXPECT_TRUE(queue.StartWorkers(2));
    EXPECT_EQ(vtLastError(), kVTErrorMultiThreadQueue);
    EXPECT_TRUE(queue.HasWorkers());
    EXPECT_EQ(queue.GetWorker(0), nullptr);
    ASSERT_NE(queue.GetWorker(1), nullptr);

    for (std::uint16_t type : {1, 2, 3}) queue.Add(type, 1);
    ASSERT_TRUE(journal.await(3));
    for (const Processed& p : journal.done()) EXPECT_EQ(p.worker, 1);

    vtSetLastError(kVTErrorNone);
    queue.StopWorkers();
    EXPECT_EQ(vtLastError(), kVTErrorNone);
    EXPECT_FALSE(queue.HasWorkers());
    EXPECT_FALSE(queue.IsRunning());
}

TEST(CVTMultiWorkQueue, WorkerLeftByDestroyWorkerIsReportedAndDestroyed) {
    Journal journal;
    TestMultiQueue queue(journal);
    queue.leaveFilled = true;
    ASSERT_TRUE(queue.StartWorkers(1));
    vtSetLastError(kVTErrorNone);
    queue.StopWorkers();
    EXPECT_EQ(vtLastError(), kVTErrorMultiThreadQueue);
    EXPECT_EQ(queue.GetWorker(0), nullptr);
}

TEST(CVTMultiWorkQueue, BusyWorkersHoldItemsBackUntilOneIsDone) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    Journal journal;
    journal.hold();
    TestMultiQueue queue(journal);
    ASSERT_TRUE(queue.StartWorkers(2));
    for (std::uint16_t type : {1, 2, 3, 4, 5}) queue.Add(type, 1);
    // Both workers take one item; the rest goes back to the queue to wait.
    ASSERT_TRUE(eventually([&] { return queue.GetBusyWorkers() == 2 && queue.GetCount() == 3; }));

    journal.release();
    ASSERT_TRUE(journal.await(5));
    std::multiset<std::uint16_t> types;
    for (const Processed& p : journal.done()) types.insert(p.type);
    EXPECT_EQ(types, (std::multiset<std::uint16_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(CVTMultiWorkQueue, DelayHoldsBackOnlyItemsOfPriorityZeroOrLess) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    Journal journal;
    TestMultiQueue queue(journal);
    ASSERT_TRUE(queue.StartWorkers(1));
    queue.SetDelay(500);
    queue.Add(1, 0);
    queue.Add(2, 1);
    ASSERT_TRUE(journal.await(1));
    EXPECT_EQ(journal.done()[0].type, 2);
    EXPECT_TRUE(eventually([&] { return queue.GetCount() == 1; }));
    EXPECT_EQ(journal.done().size(), 1u);

    // The worker's wait for the delay may begin after a first step of the clock (its
    // deadline then counts from there): time runs on until the held item comes out.
    ASSERT_TRUE(eventually([&] {
        clock.advance(501ms);
        return journal.done().size() == 2;
    }));
    EXPECT_EQ(journal.done()[1].type, 1);
}

// Counts the items its dispatcher takes out, and runs a hook once in the moment a
// worker has become idle but not yet reported it done.
class CountingQueue : public TestMultiQueue {
  public:
    using TestMultiQueue::TestMultiQueue;
    ~CountingQueue() override { StopWorkers(); }  // its overrides are called until then
    ItemPtr PopHead() override {
        ItemPtr item = TestMultiQueue::PopHead();
        if (item) ++pops;
        return item;
    }
    void WorkerDone() override {
        std::function<void()> hook = std::exchange(onDone, nullptr);
        if (hook) hook();
        TestMultiQueue::WorkerDone();
        if (hook) hookDone = true;
    }
    std::atomic<int> pops{0};
    std::function<void()> onDone;  // set before the first item
    std::atomic<bool> hookDone{false};
};

TEST(CVTMultiWorkQueue, TheDispatcherWaitsWhileItsOnlyWorkerIsBusy) {
    platform::ManualClock clock;  // never advances: the dispatcher's idle wait never ends
    platform::ScopedClock scoped(clock);
    Journal journal;
    CountingQueue queue(journal);
    // The worker is done with item 1 and idle; before it says so, item 2 comes and is
    // handed to it, and held there.
    queue.onDone = [&] {
        journal.hold();
        queue.Add(2, 1);
        ASSERT_TRUE(eventually([&] { return queue.pops.load() == 2; }));
    };
    ASSERT_TRUE(queue.StartWorkers(1));
    queue.Add(1, 1);
    ASSERT_TRUE(eventually([&] { return queue.hookDone.load(); }));
    EXPECT_EQ(queue.GetBusyWorkers(), 1);

    // Item 3 finds the worker busy: it is offered once, then waits without a spin.
    queue.Add(3, 1);
    ASSERT_TRUE(eventually([&] { return queue.pops.load() >= 3; }));
    ASSERT_TRUE(clock.awaitWaiters(1));
    EXPECT_EQ(queue.pops.load(), 3);
    EXPECT_EQ(queue.GetCount(), 1u);

    journal.release();
    ASSERT_TRUE(journal.await(3));
    std::vector<std::uint16_t> types;
    for (const Processed& p : journal.done()) types.push_back(p.type);
    EXPECT_EQ(types, (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(queue.pops.load(), 4);
}

}  // namespace
