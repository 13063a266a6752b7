/*
 * Tests the packet queue first by itself, on the test's own thread, and then with its worker. Jobs
 * go in with a type and a priority and come out highest priority first, oldest first among equals;
 * packets are shared by pointer, so use counts and weak pointers show who still holds one. For the
 * worker part, RecordingWorkQueue overrides the two calls the worker makes, logs them and can hold
 * the worker inside a job while the test fills the queue. Time comes from a manual clock, so idle
 * turns happen only when a test moves it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPPacketQueue.h"
#include "server/core/kdp/KDPPacketWorkQueue.h"

using namespace kdp;
using namespace std::chrono_literals;
using PacketPtr = CKDPPacketQueue::PacketPtr;

namespace {

PacketPtr gain(std::uint8_t channel, std::uint32_t group, std::uint16_t value,
               std::uint8_t deviceId = 0) {
    PacketPtr packet = NewKDPCommand(cmd::GAIN, 0);
    packet->SetDeviceId(deviceId);
    packet->SetAddress(channel, group, value);
    return packet;
}

PacketPtr putGetRequest(std::uint8_t channel, std::uint32_t group, std::uint8_t item) {
    return NewKDPPutGetRequest(channel, group, item, 1);
}

}  // namespace

TEST(KDPPacketQueue, PriorityOrderAndArrivalOrder) {
    CKDPPacketQueue queue;
    std::vector<PacketPtr> packets;
    for (std::uint16_t value : {1, 2, 3, 4}) packets.push_back(gain(1, 3, value));
    queue.AddPacket(packets[0], kKdpJobSend, 3);
    queue.AddPacket(packets[1], kKdpJobSend, 3);
    queue.AddPacket(packets[2], kKdpJobSend, 3);
    // Added last but with the higher priority 5, so it comes out before the three with 3, which
    // keep their order of arrival.
    queue.AddPacket(packets[3], kKdpJobSend, 5);
    EXPECT_EQ(queue.ProcessOne(), packets[3]);
    EXPECT_EQ(queue.ProcessOne(), packets[0]);
    EXPECT_EQ(queue.ProcessOne(), packets[1]);
    EXPECT_EQ(queue.ProcessOne(), packets[2]);
    EXPECT_EQ(queue.ProcessOne(), nullptr);
}

TEST(KDPPacketQueue, SendCountIsSharedOwnership) {
    CKDPPacketQueue queue;
    PacketPtr packet = gain(1, 3, 100);
    std::weak_ptr<CKDPBinPacket> watch = packet;
    EXPECT_NE(queue.AddPacket(packet, kKdpJobSend, 3), 0u);
    EXPECT_EQ(packet.use_count(), 2);
    packet.reset();
    EXPECT_FALSE(watch.expired());  // the queue holds it
    queue.Clear();
    EXPECT_TRUE(watch.expired());  // clearing released the last holder

    PacketPtr kept = gain(1, 3, 100);
    queue.AddPacket(kept, kKdpJobSend, 3);
    queue.Clear();
    EXPECT_EQ(kept.use_count(), 1);  // still alive for its other holder

    // Jobs without a packet.
    EXPECT_NE(queue.AddPacket(nullptr, kKdpJobOpen, kKdpConnectionJobPriority), 0u);
    EXPECT_EQ(queue.GetCount(), 1u);
    // Null here stands for a job without a packet, yet an empty queue answers null as well, so the
    // count has to show that a job was taken.
    EXPECT_EQ(queue.ProcessOne(), nullptr);
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(KDPPacketQueue, DestroyingAQueueReleasesThePacketsItStillHolds) {
    std::weak_ptr<CKDPBinPacket> waiting;
    PacketPtr kept = gain(1, 3, 2);
    {
        CKDPPacketQueue queue;
        PacketPtr packet = gain(1, 3, 1);
        waiting = packet;
        // Moving the pointer in leaves the queue as the sole holder, so the weak pointer expires
        // when the queue lets go. The kept packet must instead drop from two holders to one.
        queue.AddPacket(std::move(packet), kKdpJobSend, 3);
        queue.AddPacket(kept, kKdpJobSend, 3);
        queue.AddPacket(nullptr, kKdpJobClose, kKdpConnectionJobPriority);
        EXPECT_FALSE(waiting.expired());
        EXPECT_EQ(kept.use_count(), 2);
    }
    EXPECT_TRUE(waiting.expired());
    EXPECT_EQ(kept.use_count(), 1);
}

TEST(KDPPacketQueue, DuplicateRequestReplacesTheWaitingOne) {
    CKDPPacketQueue queue;
    PacketPtr first = gain(2, 3, 100);
    PacketPtr other = gain(3, 3, 100);
    std::weak_ptr<CKDPBinPacket> watchFirst = first;
    queue.AddPacketUnique(first, kKdpJobSend, 3);
    queue.AddPacketUnique(std::move(other), kKdpJobSend, 3);
    first.reset();
    PacketPtr second = gain(2, 1, 200);  // group I matches M: the same request
    // The value differs too, 200 against 100, so it takes no part in the match. The replacement
    // goes to the back of the line: the channel 3 packet, added in between, now comes out first.
    queue.AddPacketUnique(second, kKdpJobSend, 3);
    EXPECT_EQ(queue.GetCount(), 2u);
    EXPECT_TRUE(watchFirst.expired());
    EXPECT_EQ(queue.ProcessOne()->GetChannel(), 3);
    EXPECT_EQ(queue.ProcessOne(), second);

    // A block write replaces a waiting read of the same block.
    queue.AddPacketUnique(putGetRequest(0, group::kUnit, 1), kKdpJobSend, 3);
    std::vector<std::uint8_t> record(10, 1);
    PacketPtr write = NewKDPPutGetBlock(0, group::kUnit, 1, record.data(), record.size(), 384);
    queue.AddPacketUnique(write, kKdpJobSend, 3);
    EXPECT_EQ(queue.GetCount(), 1u);
    EXPECT_EQ(queue.ProcessOne(), write);
}

TEST(KDPPacketQueue, CopyRemoveAndContains) {
    CKDPPacketQueue queue;
    PacketPtr original = gain(1, 3, 100);
    std::uint32_t copyId = queue.AddPacketCopy(*original, kKdpJobSend, 3);
    ASSERT_NE(copyId, 0u);
    // The queue holds a copy of its own, so the caller's use count stays at 1 and the job is found
    // through its id or by comparison.
    EXPECT_EQ(original.use_count(), 1);
    PacketPtr reply = gain(1, 3, 300);
    EXPECT_TRUE(queue.Contains(*reply));
    EXPECT_FALSE(queue.Contains(*gain(2, 3, 0)));
    EXPECT_FALSE(queue.RemoveById(copyId + 1000));
    EXPECT_TRUE(queue.RemoveById(copyId));
    EXPECT_EQ(queue.GetCount(), 0u);

    queue.AddPacket(gain(1, 3, 5), kKdpJobSend, 3);
    EXPECT_FALSE(queue.RemoveEqual(*gain(1, 2, 5)));
    EXPECT_TRUE(queue.RemoveEqual(*gain(1, 3, 7)));
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(KDPPacketQueue, TakeReplyTarget) {
    CKDPPacketQueue queue;
    PacketPtr request = NewKDPRequest(cmd::DID);
    request->SetDeviceType(254);
    request->SetDeviceId(254);
    PacketPtr other = gain(1, 3, 0);
    queue.AddPacket(other, kKdpJobSend, 3);
    queue.AddPacket(request, kKdpJobSend, 3);
    PacketPtr reply = NewKDPCommand(cmd::DID, 7);
    reply->SetDeviceType(20);
    reply->SetDeviceId(3);
    // The request carries 254 as device type and id, the answer 20 and 3, so these fields do not
    // have to agree. The request is found behind the gain and taken out of the queue, which is why
    // asking again gives null.
    EXPECT_EQ(queue.TakeReplyTarget(*reply), request);
    EXPECT_EQ(queue.TakeReplyTarget(*reply), nullptr);
    EXPECT_EQ(queue.GetCount(), 1u);
}

TEST(KDPPacketQueue, TakeByAddressTable) {
    auto withArg0 = [](std::uint16_t command, std::uint32_t arg) {
        PacketPtr packet = NewKDPCommand(command, 0);
        packet->SetArg(0, arg);
        return packet;
    };
    std::vector<std::uint8_t> record(4, 9);
    // One job is waiting; command to request describe what is searched for, and found tells
    // whether that job must come back. How much of arg0 counts depends on the command: MTRX misses
    // on 0x01030202 against 0x01030203, while CAMPRESETSET2 matches 0x00040001 with 0x00040009,
    // which differ only in the low half. A waiting PUTGET read must agree in value, but a waiting
    // write is found under another value too.
    struct Case {
        const char* name;
        PacketPtr waiting;
        std::uint16_t command;
        std::uint32_t group;
        std::uint8_t channel;
        std::uint16_t value;
        std::uint32_t arg0;
        bool request;
        bool found;
    };
    const Case cases[] = {
        {"gain", gain(1, 3, 5), cmd::GAIN, 3, 1, 0, 0, false, true},
        {"gain, group I", gain(1, 3, 5), cmd::GAIN, 1, 1, 0, 0, false, true},
        {"gain, other channel", gain(1, 3, 5), cmd::GAIN, 3, 2, 0, 0, false, false},
        {"gain, request flag differs", gain(1, 3, 5), cmd::GAIN, 3, 1, 0, 0, true, false},
        {"LVL never", NewKDPCommand(cmd::LVL, 0), cmd::LVL, 0, 0, 0, 0, false, false},
        {"LVLREPORT never", NewKDPCommand(cmd::LVLREPORT, 0), cmd::LVLREPORT, 0, 0, 0, 0, false,
         false},
        {"DIAL never", NewKDPCommand(cmd::DIAL, 0), cmd::DIAL, 0, 0, 0, 0, false, false},
        {"PHONEBOOKDEL other arg", withArg0(cmd::PHONEBOOKDEL, 5), cmd::PHONEBOOKDEL, 0, 0, 0, 6,
         false, false},
        {"MTRX same arg", withArg0(cmd::MTRX, 0x01030202), cmd::MTRX, 0, 0, 0, 0x01030202, false,
         true},
        {"MTRX other arg", withArg0(cmd::MTRX, 0x01030202), cmd::MTRX, 0, 0, 0, 0x01030203, false,
         false},
        {"CAMPRESETSET2 high half", withArg0(cmd::CAMPRESETSET2, 0x00040001), cmd::CAMPRESETSET2, 0,
         0, 0, 0x00040009, false, true},
        {"LVLREPORTEN never", withArg0(cmd::LVLREPORTEN, 1), cmd::LVLREPORTEN, 0, 0, 0, 1, false,
         false},
        {"PUTGET same value", putGetRequest(0, 9, 1), cmd::PUTGET, 9, 0, 0x0101, 0, true, true},
        {"PUTGET other value", putGetRequest(0, 9, 1), cmd::PUTGET, 9, 0, 0x0102, 0, true, false},
        {"PUTGET write for a wanted read",
         PacketPtr(NewKDPPutGetBlock(0, 9, 1, record.data(), record.size(), 384)), cmd::PUTGET, 9,
         0, 0x0555, 0, true, true},
    };
    for (const Case& c : cases) {
        CKDPPacketQueue queue;
        queue.AddPacket(c.waiting, kKdpJobSend, 3);
        PacketPtr taken =
            queue.TakeByAddress(19, 0, c.command, c.group, c.channel, c.value, c.arg0, c.request);
        EXPECT_EQ(taken != nullptr, c.found) << c.name;
        if (taken) {
            EXPECT_EQ(taken, c.waiting) << c.name;
        }
    }
}

TEST(KDPPacketQueue, ReprioritiseMovesTheJobsOfOneBlock) {
    CKDPPacketQueue queue;
    PacketPtr mic2 = gain(2, group::kMic, 1);
    PacketPtr mic3 = gain(3, group::kMic, 1);
    PacketPtr allMics = gain(255, group::kMic, 1);
    PacketPtr otherUnit = gain(2, group::kMic, 1, 4);
    PacketPtr filterPage2 = NewKDPCommand(cmd::FILTER, 0);
    filterPage2->SetAddress(2, group::kMic, 0x0201);
    PacketPtr filterPage3 = NewKDPCommand(cmd::FILTER, 0);
    filterPage3->SetAddress(2, group::kMic, 0x0301);
    PacketPtr baud = NewKDPCommand(cmd::BAUD, 9600);  // not addressed: always matches
    for (const PacketPtr& p : {mic2, mic3, allMics, otherUnit, filterPage2, filterPage3, baud}) {
        queue.AddPacket(p, kKdpJobSend, 1);
    }
    PacketPtr head = gain(9, group::kLine, 0);
    queue.AddPacket(head, kKdpJobSend, 9);

    EXPECT_EQ(queue.Reprioritise(2, 0, group::kMic, 0, 0, 8), 0u);  // channel must be above 0
    // Four jobs rise to 8 and keep their order: mic2, the packet for channel 255, the FILTER with
    // value 0x0201 and the BAUD. Channel 3, device id 4 and the FILTER with 0x0301 stay at 1. The
    // head, at 9, remains in front.
    EXPECT_NE(queue.Reprioritise(2, 0, group::kMic, 2, 2, 8), 0u);
    std::vector<PacketPtr> order;
    while (PacketPtr p = queue.ProcessOne()) order.push_back(p);
    std::vector<PacketPtr> expected = {head, mic2, allMics,   filterPage2,
                                       baud, mic3, otherUnit, filterPage3};
    EXPECT_EQ(order, expected);
}

namespace {

// Records the jobs its worker runs; a job can be held until the test releases it.
class RecordingWorkQueue : public CKDPPacketWorkQueue {
  public:
    // Stop() has to come here and not be left to the base class: the worker calls the overrides
    // below and uses mutex_ and changed_, which are gone by the time a base destructor runs.
    ~RecordingWorkQueue() override { Stop(); }

    // Has to be called before the job is added, since ProcessPacket looks at the flag as it starts
    // a job. The flag stays set until Release().
    void HoldNextJob() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        changed_.notify_all();
    }
    // Waits (in real time, bounded) until `count` jobs ran or the worker is held.
    bool AwaitJobs(std::size_t count) {
        std::unique_lock lock(mutex_);
        // A held job is not in jobs_ yet, so only finished jobs end this wait early; after 5 s it
        // returns false.
        return changed_.wait_for(lock, 5s, [&] { return jobs_.size() >= count; });
    }
    // Once this returns true the worker sits inside ProcessPacket until Release(), so jobs added
    // meanwhile gather in the queue and are ordered together.
    bool AwaitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return held_; });
    }
    bool AwaitIdles(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return idles_ >= count; });
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Jobs() {
        std::lock_guard lock(mutex_);
        return jobs_;
    }
    int Idles() {
        std::lock_guard lock(mutex_);
        return idles_;
    }
    // Runs `hook` in the next idle turn, on the worker.
    void OnNextIdle(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        idleHook_ = std::move(hook);
    }

  protected:
    void ProcessPacket(std::uint16_t type, PacketPtr packet) override {
        std::unique_lock lock(mutex_);
        if (hold_) {
            held_ = true;
            changed_.notify_all();
            // Waiting gives up the mutex, so the test can still call Release() and the accessors.
            // The job is logged only after the hold ends.
            changed_.wait(lock, [&] { return !hold_; });
            held_ = false;
        }
        jobs_.emplace_back(type, packet ? packet->GetValue() : 0);
        changed_.notify_all();
    }
    void OnIdle() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            ++idles_;
            hook = std::exchange(idleHook_, nullptr);
            changed_.notify_all();
        }
        // The hook runs without the lock, since it may call members that take the same
        // non-recursive mutex. The turn is already counted by then, so AwaitIdles can return
        // before the hook has done its work.
        if (hook) hook();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    bool held_ = false;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> jobs_;
    int idles_ = 0;
    std::function<void()> idleHook_;
};

}  // namespace

TEST(KDPPacketWorkQueue, WorkerRunsJobsInPriorityOrderWithoutWaitingForTheIdleTimeOut) {
    platform::ManualClock clock;
    // Declared before the queue and so destroyed after it: the worker is stopped before the clock
    // is taken away.
    platform::ScopedClock scoped(clock);
    RecordingWorkQueue queue;
    EXPECT_FALSE(queue.IsRunning());

    queue.HoldNextJob();
    queue.AddPacket(nullptr, kKdpJobOpen, kKdpConnectionJobPriority);  // starts the worker
    // Without this wait the worker could run the packet with value 11 before the one with priority
    // 5 had been added, and the order would depend on timing.
    ASSERT_TRUE(queue.AwaitHeld());
    queue.AddPacket(gain(1, 3, 11), kKdpJobSend, 3);
    queue.AddPacket(gain(2, 3, 12), kKdpJobSend, 3);
    queue.AddPacket(gain(3, 3, 13), kKdpJobSend, 3);
    queue.AddPacket(gain(4, 3, 15), kKdpJobSend, 5);
    queue.Release();
    ASSERT_TRUE(queue.AwaitJobs(5));
    using Job = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(queue.Jobs(), (std::vector<Job>{{kKdpJobOpen, 0},
                                              {kKdpJobSend, 15},
                                              {kKdpJobSend, 11},
                                              {kKdpJobSend, 12},
                                              {kKdpJobSend, 13}}));

    // A job added while the worker waits runs at once; the clock never moves.
    ASSERT_TRUE(clock.awaitWaiters(1));
    queue.AddPacket(gain(5, 3, 16), kKdpJobSend, 0);
    ASSERT_TRUE(queue.AwaitJobs(6));
    EXPECT_EQ(queue.Idles(), 0);
}

TEST(KDPPacketWorkQueue, IdleOncePerPeriod) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    RecordingWorkQueue queue;
    queue.AddPacket(nullptr, kKdpJobOpen, kKdpConnectionJobPriority);
    ASSERT_TRUE(queue.AwaitJobs(1));
    for (int period = 1; period <= 3; ++period) {
        // The worker must be waiting at the clock before time moves, or its period would start
        // from the later time and the idle turn would come late. 999 ms must not bring the turn;
        // one more, 999 + 1 = 1000, must.
        ASSERT_TRUE(clock.awaitWaiters(1));
        clock.advance(999ms);
        ASSERT_TRUE(clock.awaitWaiters(1));
        EXPECT_EQ(queue.Idles(), period - 1);
        clock.advance(1ms);
        ASSERT_TRUE(queue.AwaitIdles(period));
    }
    ASSERT_TRUE(clock.awaitWaiters(1));
    EXPECT_EQ(queue.Idles(), 3);
}

TEST(KDPPacketWorkQueue, AJobAddedByTheIdleWorkRunsWithoutWaitingForTheNextPeriod) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    RecordingWorkQueue queue;
    queue.AddPacket(nullptr, kKdpJobOpen, kKdpConnectionJobPriority);
    ASSERT_TRUE(queue.AwaitJobs(1));
    // As the engine's keep-alive does: the idle turn queues a job.
    queue.OnNextIdle([&] { queue.AddPacket(gain(1, 3, 21), kKdpJobSend, 0); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(1000ms);
    ASSERT_TRUE(queue.AwaitIdles(1));
    // The idle count rises before the hook adds its job, so the job has to be awaited separately.
    ASSERT_TRUE(queue.AwaitJobs(2));  // the clock has not moved again
    using Job = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(queue.Jobs().back(), (Job{kKdpJobSend, 21}));
    EXPECT_EQ(queue.Idles(), 1);
}

TEST(KDPPacketWorkQueue, ClearAndDestructionReleaseThePackets) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    std::weak_ptr<CKDPBinPacket> waiting;
    {
        RecordingWorkQueue queue;
        queue.HoldNextJob();
        queue.AddPacket(nullptr, kKdpJobOpen, kKdpConnectionJobPriority);
        ASSERT_TRUE(queue.AwaitHeld());
        PacketPtr packet = gain(1, 3, 1);
        waiting = packet;
        queue.AddPacket(std::move(packet), kKdpJobSend, 3);
        // The open job is already off the queue and held by the worker, so this drops the waiting
        // packet alone. That is why two jobs are awaited below: the open and the packet added
        // after the clearing.
        queue.Clear();
        EXPECT_TRUE(waiting.expired());
        packet = gain(1, 3, 2);
        waiting = packet;
        queue.AddPacket(std::move(packet), kKdpJobSend, 3);
        EXPECT_FALSE(waiting.expired());
        queue.Release();
        ASSERT_TRUE(queue.AwaitJobs(2));
    }
    // Checked only after the queue is gone, because a job is logged while ProcessPacket still
    // holds its packet; right after AwaitJobs the packet could still be alive.
    EXPECT_TRUE(waiting.expired());  // run, then released by the worker
}
