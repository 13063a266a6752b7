/*
 * Runs real threads to check how CVTThread starts, stops and sets priority, and how
 * CVTCriticalSection tracks nested entries. Gates hold a body at a known point in real time, while
 * a ManualClock stands in for time inside CVTThread where a wait matters. Keeping the two apart
 * lets a test count clock waiters without counting the gated body.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "server/core/threads/VTCriticalSection.h"
#include "server/core/threads/VTLibrary.h"
#include "server/core/threads/VTThread.h"

namespace {

using namespace std::chrono_literals;

// A gate the test opens; waits in real time, bounded, so a fault fails instead of hanging.
class Gate {
  public:
    void open() {
        std::lock_guard guard(mutex_);
        // Set under the mutex, so a waiter cannot miss it between its check and its sleep. The
        // gate stays open for later waits until close().
        open_ = true;
        cv_.notify_all();
    }
    void close() {
        std::lock_guard guard(mutex_);
        open_ = false;
    }
    bool wait(std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

using platform::testing::eventually;

// A body that ends when the test lets it, whatever the stop request says.
class GatedThread : public CVTThread {
  public:
    // The gate opens first because Stop joins the body. Both happen here, not in the base
    // destructor, because Run uses the gates, which are gone by then.
    ~GatedThread() override {
        release.open();
        Stop();
    }
    Gate entered;
    Gate release;
    int nice = 0;

  protected:
    void Run() override {
        // On Linux the nice value belongs to the thread, so its own id is asked for. It is stored
        // before `entered` opens, which lets a test read it after waiting there.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        entered.open();
        release.wait();
    }
};

TEST(CVTThread, StopOfANeverStartedThreadReturnsAtOnce) {
    platform::ManualClock clock;  // frozen: any clock wait in Stop would hang
    platform::ScopedClock scoped(clock);
    CVTThread thread;
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Suspend(), 0u);
    EXPECT_EQ(thread.Resume(), 0u);
}

TEST(CVTThread, SecondStartFailsWhileRunningAndWorksAfterTheBodyEnded) {
    GatedThread thread;
    ASSERT_TRUE(thread.Start(4096));
    ASSERT_TRUE(thread.entered.wait());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start(4096));

    thread.release.open();
    // The flag drops on the other thread, some time after the gate opens.
    ASSERT_TRUE(eventually([&] { return !thread.IsRunning(); }));
    // Left open, the gates would let the second body run straight through and the wait below
    // succeed on the first run's signal.
    thread.entered.close();
    thread.release.close();
    EXPECT_TRUE(thread.Start(4096));
    ASSERT_TRUE(thread.entered.wait());
    EXPECT_TRUE(thread.IsRunning());
    thread.release.open();
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
}

TEST(CVTThread, DefaultBodyEndsOnStopWithoutWaitingForItsTimeOut) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    CVTThread thread;
    ASSERT_TRUE(thread.Start());
    // The body is now waiting on a clock that never advances, so only the stop request can wake
    // it.
    ASSERT_TRUE(clock.awaitWaiters(1));
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsStopRequested());
}

std::string loggedText;
void captureLog(std::string_view text) {
    loggedText = text;
}

TEST(CVTThread, StopReportsAHungBodyAfterThreeSecondsAndStillJoinsIt) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    vtSetLogSink(captureLog);
    loggedText.clear();

    GatedThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.entered.wait());
    // Stop blocks until the body ends, so it needs a thread of its own.
    std::thread stopper([&] { thread.Stop(); });
    // This one waiter is Stop itself; the body waits at its gate in real time.
    ASSERT_TRUE(clock.awaitWaiters(1));
    // Nothing may be logged at 2999 ms; the next millisecond completes the three seconds.
    clock.advance(2999ms);
    EXPECT_TRUE(loggedText.empty());
    clock.advance(1ms);
    // No waiter left means that Stop has given up its timed wait and gone on to the join.
    ASSERT_TRUE(eventually([&] { return clock.waiterCount() == 0; }));
    EXPECT_TRUE(thread.IsRunning());  // never killed
    thread.release.open();
    stopper.join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_NE(loggedText.find("did not end"), std::string::npos);
    vtSetLogSink(nullptr);
}

class SelfStoppingThread : public CVTThread {
  protected:
    void Run() override {
        EXPECT_FALSE(Start());
        // Called from the body, Stop must return without joining, since a thread that joins itself
        // would never end. The test's own Stop does the join.
        EXPECT_TRUE(Stop());
        EXPECT_TRUE(IsStopRequested());
    }
};

TEST(CVTThread, BodyMayStopItself) {
    SelfStoppingThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
}

TEST(CVTThread, LowerPriorityIsAppliedWhenTheThreadStarts) {
    GatedThread thread;
    EXPECT_TRUE(thread.SetPriority(-1));
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.entered.wait());
    // A higher nice value means a lower priority; the process may already have started above 0,
    // hence no exact match.
    EXPECT_GE(thread.nice, 5);
    EXPECT_TRUE(thread.SetPriority(2));  // refused by the system, still true
    EXPECT_EQ(thread.GetPriority(), 2);
}

TEST(CVTCriticalSection, HeldFlagFollowsNestedEntries) {
    CVTCriticalSection section;
    EXPECT_FALSE(section.IsHeld());
    section.Enter();
    section.Enter();
    EXPECT_TRUE(section.IsHeld());
    bool otherGotIt = true;
    // Another thread has to try, because the owner may enter again. The join comes before the
    // result is read.
    std::thread([&] { otherGotIt = section.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
    // Two entries need two leaves, so the first leaves the section held.
    section.Leave();
    EXPECT_TRUE(section.IsHeld());
    section.Leave();
    EXPECT_FALSE(section.IsHeld());
    {
        CVTLock guard(section);
        EXPECT_TRUE(section.IsHeld());
    }
    EXPECT_FALSE(section.IsHeld());
}

}  // namespace
