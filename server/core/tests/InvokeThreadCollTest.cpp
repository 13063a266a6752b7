/*
 * Checks the worker pool that calls event sinks on behalf of the code that raises events. Test
 * sinks record each call with its thread and can answer, fail, throw or wait at a gate, which lets
 * a test hold workers busy for as long as it likes. Ageing is driven by a manual clock, while
 * waits for worker threads use bounded real time. The tests cover the limit on workers, their
 * reuse and retirement, failing sinks, and events raised without a usable pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/com/ComObject.h"
#include "platform/testing/Eventually.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"

namespace {

using namespace std::chrono_literals;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::DispId;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::InterfaceList;
using platform::com::InvokeKind;
using platform::com::ObjectRoot;
using platform::com::Variant;

// A gate that tests open; sinks that wait on it stand for slow or hung clients.
class Gate {
  public:
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Once open, the gate stays open, so later calls pass without waiting. The predicate also
    // covers a gate opened before the wait began.
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// How a sink behaves after it has recorded a call; every mode records first.
enum class SinkMode { Answer, Fail, Throw, WaitAtGate };

// An event sink that records every call it gets.
class TestSink : public ObjectRoot, public IDispatch {
  public:
    using Interfaces = InterfaceList<IDispatch>;

    struct Call {
        std::thread::id thread;
        DispId dispId;
        std::vector<Variant> args;
    };

    SinkMode mode = SinkMode::Answer;
    Gate* gate = nullptr;
    std::thread::id passThread;  // calls on this thread do not wait at the gate

    // Runs on a pool worker or on the raising thread, so the record is kept under the mutex.
    // Events must arrive as plain method calls without a place for a result.
    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                   Variant* result) override {
        EXPECT_EQ(kind, InvokeKind::Method);
        EXPECT_EQ(result, nullptr);
        {
            std::lock_guard guard(mutex_);
            // The arguments are copied because the span refers to storage of the caller.
            calls_.push_back({std::this_thread::get_id(), dispId, {args.begin(), args.end()}});
            changed_.notify_all();
        }
        // The call is recorded and the lock released before this wait. Thus awaitCalls() can see a
        // call that is still stuck, and the test can read the record meanwhile.
        if (mode == SinkMode::WaitAtGate && std::this_thread::get_id() != passThread) gate->pass();
        if (mode == SinkMode::Throw) throw std::runtime_error("client gone");
        return mode == SinkMode::Fail ? platform::com::E_FAIL : platform::com::S_OK;
    }

    std::vector<Call> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    // Bounded real-time wait for `count` calls to have come in.
    bool awaitCalls(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return calls_.size() >= count; });
    }
    // References held by others than the test's own.
    std::uint32_t otherReferences() {
        // Release() returns the count that is left, which includes the test's own reference. With
        // one worker still holding the sink, AddRef() makes 3, Release() gives 2, and the result
        // is 1.
        AddRef();
        return Release() - 1;
    }

  private:
    // Mutable, so that the const readers can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

ComPtr<ComObject<TestSink>> makeSink(SinkMode mode = SinkMode::Answer, Gate* gate = nullptr) {
    ComPtr<ComObject<TestSink>> sink;
    EXPECT_EQ(ComObject<TestSink>::create(&sink), platform::com::S_OK);
    sink->mode = mode;
    sink->gate = gate;
    // Exempts the test's own thread from the gate. Without this, an event run on the raising
    // thread would wait for a gate that only this thread opens.
    sink->passThread = std::this_thread::get_id();
    return sink;
}

// Waits (bounded, real time) until no worker holds a reference to the sink.
bool awaitReleased(ComObject<TestSink>& sink) {
    return platform::testing::eventually([&] { return sink.otherReferences() == 0; });
}

// Fills the pool with blocked calls to show both its limit and what happens beyond it. The gate is
// declared before the pool, so it is destroyed after it.
TEST(InvokeThreadColl, SixteenSlowSinksUseFifteenWorkersAndTheCallingThread) {
    Gate gate;
    CInvokeThreadColl pool;
    std::vector<ComPtr<ComObject<TestSink>>> sinks;
    for (int i = 0; i < 16; ++i) {
        sinks.push_back(makeSink(SinkMode::WaitAtGate, &gate));
        // Each sink gets its own index as argument, which later proves that no call reached the
        // wrong sink.
        const Variant args[] = {Variant(std::int32_t{i})};
        EXPECT_EQ(pool.Invoke(sinks.back(), 12, args), 0);
    }
    std::set<std::thread::id> workerThreads;
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(sinks[i]->awaitCalls(1)) << i;
        const auto call = sinks[i]->calls().front();
        EXPECT_NE(call.thread, std::this_thread::get_id()) << i;
        EXPECT_EQ(call.args, std::vector<Variant>{Variant(std::int32_t{i})});
        // A set keeps distinct ids only, so a size of 15 below means that no worker served two
        // sinks.
        workerThreads.insert(call.thread);
    }
    EXPECT_EQ(workerThreads.size(), 15u);
    // The sixteenth ran before Invoke returned, on the raising thread.
    ASSERT_EQ(sinks[15]->calls().size(), 1u);
    // With all workers blocked, the event is neither queued nor dropped: the raising thread makes
    // the call itself. A slow client can therefore hold up the raiser once the pool is full.
    EXPECT_EQ(sinks[15]->calls().front().thread, std::this_thread::get_id());
    EXPECT_EQ(pool.WorkerCount(), 15u);

    gate.open();
    // A released sink shows that its worker has finished the call, so the next event finds free
    // workers.
    for (auto& sink : sinks) EXPECT_TRUE(awaitReleased(*sink));
    // Free workers are reused rather than new ones made.
    auto late = makeSink();
    EXPECT_EQ(pool.Invoke(late, 13, {}), 0);
    ASSERT_TRUE(late->awaitCalls(1));
    EXPECT_TRUE(workerThreads.contains(late->calls().front().thread));
    EXPECT_EQ(pool.WorkerCount(), 15u);
}

TEST(InvokeThreadColl, ParametersAreCopiedForTheWorker) {
    CInvokeThreadColl pool;
    auto sink = makeSink();
    {
        // The vector lives only in this block, so the values checked below must come from a copy.
        std::vector<Variant> args{Variant(platform::UString(u"10.0.0.7")),
                                  Variant(std::int32_t{13})};
        pool.Invoke(sink, 2, args);
    }  // the raiser's arguments are gone before the worker runs
    ASSERT_TRUE(sink->awaitCalls(1));
    const auto call = sink->calls().front();
    EXPECT_EQ(call.dispId, 2);
    EXPECT_EQ(call.args, (std::vector<Variant>{Variant(platform::UString(u"10.0.0.7")),
                                               Variant(std::int32_t{13})}));
}

// Runs once for an error result and once for an exception: neither may end the worker thread or
// lead to a second call.
TEST(InvokeThreadColl, AFailingSinkIsCalledOnceAndDroppedAndTheWorkerCarriesOn) {
    for (SinkMode mode : {SinkMode::Fail, SinkMode::Throw}) {
        CInvokeThreadColl pool;
        auto bad = makeSink(mode);
        pool.Invoke(bad, 15, {});
        ASSERT_TRUE(bad->awaitCalls(1));
        // Waits for the worker to be done with the bad sink; otherwise the next event could find
        // it busy and start a second worker.
        EXPECT_TRUE(awaitReleased(*bad));
        EXPECT_EQ(bad->calls().size(), 1u);

        auto good = makeSink();
        pool.Invoke(good, 14, {});
        ASSERT_TRUE(good->awaitCalls(1));
        // The same thread serves both sinks, so the worker outlived the failure.
        EXPECT_EQ(good->calls().front().thread, bad->calls().front().thread);
        EXPECT_EQ(pool.WorkerCount(), 1u);
    }
}

// An idle worker is kept at 30 s and gone at 40 s. The clock stands still until the test moves it,
// and the count falls when Age() is called.
TEST(InvokeThreadColl, IdleWorkersAgeOutAndANewEventMakesANewOne) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    CInvokeThreadColl pool;
    auto sink = makeSink();
    pool.Invoke(sink, 12, {});
    ASSERT_TRUE(sink->awaitCalls(1));
    // The clock may move only after the worker has let go of the sink, so that the idle time is
    // counted from a finished call.
    ASSERT_TRUE(awaitReleased(*sink));

    clock.advance(30s);
    pool.Age();
    EXPECT_EQ(pool.WorkerCount(), 1u);
    clock.advance(10s);
    pool.Age();
    EXPECT_EQ(pool.WorkerCount(), 0u);

    pool.Invoke(sink, 12, {});
    // The sink keeps its record from before, so the new event is call number 2, at index 1.
    ASSERT_TRUE(sink->awaitCalls(2));
    EXPECT_NE(sink->calls()[1].thread, std::this_thread::get_id());
    EXPECT_EQ(pool.WorkerCount(), 1u);
}

// A worker stuck in a call gets far longer than an idle one: it keeps its slot at exactly 1800 s
// and loses it at 1801 s.
TEST(InvokeThreadColl, AgeingAStuckWorkerFreesItsSlotButNotItsSink) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    Gate gate;
    CInvokeThreadColl pool;
    auto stuck = makeSink(SinkMode::WaitAtGate, &gate);
    // A default thread id matches no running thread, so any call to this sink waits at the gate.
    stuck->passThread = {};
    pool.Invoke(stuck, 12, {});
    ASSERT_TRUE(stuck->awaitCalls(1));

    clock.advance(1800s);
    pool.Age();
    EXPECT_EQ(pool.WorkerCount(), 1u);
    clock.advance(1s);
    pool.Age();
    EXPECT_EQ(pool.WorkerCount(), 0u);
    // The thread inside the call still holds the sink.
    EXPECT_EQ(stuck->otherReferences(), 1u);

    // The freed slot serves new events meanwhile.
    auto next = makeSink();
    pool.Invoke(next, 13, {});
    ASSERT_TRUE(next->awaitCalls(1));
    // The first thread is still inside its call, so the new event must have been given another
    // one.
    EXPECT_NE(next->calls().front().thread, stuck->calls().front().thread);

    // The retired thread can finish only now; it must then drop its reference, though it no longer
    // counts as a worker.
    gate.open();
    EXPECT_TRUE(awaitReleased(*stuck));
    pool.Age();  // joins the retired worker
    // Retirement does not repeat the event elsewhere: the sink saw it once.
    EXPECT_EQ(stuck->calls().size(), 1u);
}

// Here 0 means the event was taken and 1 that it was not. FireEvent() uses the installed pool,
// while the last part calls a destroyed pool directly.
TEST(InvokeThreadColl, EventsAfterDestroyOrWithoutAPoolAreNotDelivered) {
    auto pool = std::make_shared<CInvokeThreadColl>();
    auto sink = makeSink();
    const Variant args[] = {Variant(std::int32_t{0})};
    EXPECT_EQ(FireEvent(sink.get(), 12, args, "DataChanged"), 1);

    installEventPool(pool);
    EXPECT_EQ(FireEvent(sink.get(), 12, args, "DataChanged"), 0);
    ASSERT_TRUE(sink->awaitCalls(1));

    // Removing the pool from its process-wide place also keeps it from serving later tests. The
    // test's own pointer keeps it alive for Destroy().
    installEventPool(nullptr);
    EXPECT_EQ(FireEvent(sink.get(), 12, args, "DataChanged"), 1);
    pool->Destroy();
    EXPECT_EQ(pool->Invoke(sink, 12, args), 1);
    EXPECT_EQ(pool->WorkerCount(), 0u);
    // Of the four attempts only the one made with the pool installed arrived, and the refused ones
    // left no reference behind.
    EXPECT_EQ(sink->calls().size(), 1u);
    EXPECT_EQ(sink->otherReferences(), 0u);
}

}  // namespace
