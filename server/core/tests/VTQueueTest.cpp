/*
 * Checks the order, trimming and payload ownership of CVTQueue and CVTQueueItem. Items go in with
 * a priority and leave through PopHead, Trim, Clear or Unlink, and the tests compare what came out
 * with what stayed. An item that dies while still owning a payload sets the library's last error
 * to kVTErrorMemoryLeak, so the ownership tests reset that error first, let the objects die in an
 * inner block and read it afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"
#include "server/core/threads/VTQueue.h"

namespace {

// Records what the queue throws away and frees owned payloads, as packet queues do.
class RecordingQueue : public CVTQueue {
  public:
    // Clear has to run here: once this destructor is over, virtual calls no longer reach the
    // OnDiscard below, and payloads still queued would not be freed.
    ~RecordingQueue() override { Clear(); }
    std::vector<std::int32_t> discarded;

    using CVTQueue::Unlink;

  protected:
    // TakePayload ends the item's ownership, so its death afterwards is not reported as a leak.
    // The cast fits only payloads made with new int, as in these tests.
    void OnDiscard(CVTQueueItem& item) override {
        discarded.push_back(item.GetPriority());
        if (item.IsOwned()) delete static_cast<int*>(item.TakePayload());
    }
};

// Empties the queue; PopHead returns null when nothing is left, which ends the loop.
std::vector<std::int32_t> drainPriorities(CVTQueue& queue) {
    std::vector<std::int32_t> order;
    while (auto item = queue.PopHead()) order.push_back(item->GetPriority());
    return order;
}

TEST(CVTQueue, HigherPriorityFirstEqualPrioritiesInArrivalOrder) {
    CVTQueue queue;
    std::vector<std::uint32_t> ids;
    for (std::int32_t priority : {1, 5, 5, 3}) ids.push_back(queue.Add(0, priority));
    EXPECT_EQ(queue.GetCount(), 4u);
    EXPECT_EQ(ids[2], ids[1] + 1);  // one counter for every item

    std::vector<std::uint32_t> popped;
    std::vector<std::int32_t> priorities;
    while (auto item = queue.PopHead()) {
        popped.push_back(item->GetId());
        priorities.push_back(item->GetPriority());
    }
    EXPECT_EQ(priorities, (std::vector<std::int32_t>{5, 5, 3, 1}));
    // Priorities 1, 5, 5, 3 have indexes 0 to 3 and leave as 1, 2, 3, 0: the two fives keep their
    // arrival order.
    EXPECT_EQ(popped, (std::vector<std::uint32_t>{ids[1], ids[2], ids[3], ids[0]}));
    EXPECT_EQ(queue.PopHead(), nullptr);
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(CVTQueue, PushFrontGoesAheadOfAnyPriority) {
    CVTQueue queue;
    queue.Add(0, 9);
    auto item = std::make_unique<CVTQueueItem>(7, 0);
    // Read before the move, which leaves the pointer null.
    std::uint32_t id = item->GetId();
    queue.PushFront(std::move(item));
    auto head = queue.PopHead();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetId(), id);
    EXPECT_EQ(head->GetType(), 7);
    EXPECT_EQ(drainPriorities(queue), (std::vector<std::int32_t>{9}));
}

// The head holds the highest priority, so that is what goes first: with 3, 2, 1 queued and one to
// keep, 3 and then 2 are discarded. A limit at or above the count discards nothing.
TEST(CVTQueue, TrimDiscardsFromTheHead) {
    struct Case {
        std::size_t keep;
        std::vector<std::int32_t> discarded;
        std::vector<std::int32_t> left;
    };
    const Case cases[] = {
        {0, {3, 2, 1}, {}},
        {1, {3, 2}, {1}},
        {3, {}, {3, 2, 1}},
        {7, {}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        RecordingQueue queue;
        for (std::int32_t priority : {1, 2, 3}) queue.Add(0, priority, new int(priority), true);
        EXPECT_TRUE(queue.Trim(c.keep));
        // Compared before Clear, which would add the remaining items to the same list.
        EXPECT_EQ(queue.discarded, c.discarded);
        EXPECT_EQ(queue.GetCount(), c.left.size());
        queue.Clear();
    }
}

TEST(CVTQueue, ClearAndDestructionDiscardEveryItem) {
    vtSetLastError(kVTErrorNone);
    {
        RecordingQueue queue;
        queue.Add(0, 1, new int(1), true);
        queue.Add(0, 2, new int(2), true);
        queue.Clear();
        EXPECT_EQ(queue.discarded, (std::vector<std::int32_t>{2, 1}));
        EXPECT_TRUE(queue.IsEmpty());
        // Left in the queue on purpose, so that the destructor has an item to discard.
        queue.Add(0, 4, new int(4), true);
    }
    EXPECT_EQ(vtLastError(), kVTErrorNone);  // every owned payload freed, none leaked
}

TEST(CVTQueueItem, DyingWhileOwningAPayloadReportsALeak) {
    int payload = 0;
    struct Case {
        const char* name;
        bool owned;
        void* payload;
        bool takeOut;
        std::uint16_t error;
    };
    // A leak needs both ownership and a payload that is not null. The payload is a local variable,
    // which works because the item only reports a leak and does not free anything.
    const Case cases[] = {
        {"owned", true, &payload, false, kVTErrorMemoryLeak},
        {"owned, taken out", true, &payload, true, kVTErrorNone},
        {"not owned", false, &payload, false, kVTErrorNone},
        {"owned, empty", true, nullptr, false, kVTErrorNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vtSetLastError(kVTErrorNone);
        {
            CVTQueueItem item(1, 0, c.payload, c.owned);
            if (c.takeOut) {
                EXPECT_EQ(item.TakePayload(), c.payload);
            }
        }
        EXPECT_EQ(vtLastError(), c.error);
    }
}

TEST(CVTQueueItem, MoveTakesOverOwnershipWithANewId) {
    int payload = 0;
    CVTQueueItem source(3, 8, &payload, true);
    CVTQueueItem copy(std::move(source));
    // No other item is created in between, so the shared counter has moved on by exactly one.
    EXPECT_EQ(copy.GetId(), source.GetId() + 1);
    EXPECT_EQ(copy.GetType(), 3);
    EXPECT_EQ(copy.GetPriority(), 8);
    EXPECT_EQ(copy.GetPayload(), &payload);
    EXPECT_TRUE(copy.IsOwned());
    EXPECT_EQ(source.GetPayload(), nullptr);
    EXPECT_FALSE(source.IsOwned());
    // Gives up the payload so that the item does not report the local variable as leaked.
    copy.TakePayload();
}

// Unlink hands the matching item to the caller and leaves the rest in order. Types equal
// priorities here, so removing one 2 from 3, 2, 2, 1 leaves 3, 2, 1; no match gives null.
TEST(CVTQueue, UnlinkTakesTheFirstMatchOnly) {
    RecordingQueue queue;
    for (std::int32_t priority : {1, 2, 2, 3})
        queue.Add(static_cast<std::uint16_t>(priority), priority);
    auto item = queue.Unlink([](const CVTQueueItem& i) { return i.GetType() == 2; });
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(queue.GetCount(), 3u);
    EXPECT_EQ(queue.Unlink([](const CVTQueueItem& i) { return i.GetType() == 9; }), nullptr);
    EXPECT_EQ(drainPriorities(queue), (std::vector<std::int32_t>{3, 2, 1}));
}

TEST(CVTQueue, ConcurrentProducersLoseNothing) {
    CVTQueue queue;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            // Priorities run from 0 to 6, and each thread starts one step further on, so the
            // producers keep inserting at different places in the queue.
            for (int i = 0; i < kEach; ++i) queue.Add(0, (i + t) % 7);
        });
    }
    for (std::thread& producer : producers) producer.join();
    EXPECT_EQ(queue.GetCount(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<std::int32_t> order = drainPriorities(queue);
    EXPECT_EQ(order.size(), static_cast<std::size_t>(kThreads * kEach));
    // Walking backwards turns the expected falling order into a rising one, and equal neighbours
    // are allowed.
    EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
}

}  // namespace
