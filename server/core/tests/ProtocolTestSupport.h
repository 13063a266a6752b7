/*
 * Lets a test watch and steer the threads of the protocol code through a controllable clock, a
 * gate, and recorders for unit callbacks and packet qualities. Calls made by those threads are
 * noted under a mutex and announced on a condition variable, and the test waits there with a
 * real-time limit. A typical test waits until a deadline is registered, advances the clock, then
 * waits for the resulting event.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "server/core/kdp/KDPPacketSource.h"
#include "server/core/kdp/KDPProtocolCallback.h"
#include "server/core/tests/WaitableRecord.h"

namespace protocol_test {

using namespace std::chrono_literals;

// A manual clock that also tells which deadlines threads wait for, so a test advances
// time only once the wait it means has begun (waits are bounded in real time).
class DeadlineClock final : public platform::Clock {
  public:
    TimePoint now() const override { return manual_.now(); }
    WallTime wallNow() const override { return manual_.wallNow(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& pred) override {
        {
            // The deadline is registered before the wait starts, while the caller still holds
            // `lock`. The inner scope releases mutex_ again before waiting; otherwise
            // awaitDeadline() would be shut out for the whole wait.
            std::lock_guard guard(mutex_);
            deadlines_.insert(deadline);
            changed_.notify_all();
        }
        const bool result = manual_.waitUntil(lock, cv, deadline, pred);
        std::lock_guard guard(mutex_);
        // Erasing by iterator removes one entry. Erasing by value would drop all equal ones, so
        // with two threads waiting for the same deadline the count would fall from 2 to 0 instead
        // of 1.
        deadlines_.erase(deadlines_.find(deadline));
        return result;
    }
    // The predicate is never true and nobody else knows the local condition variable, so the
    // deadline is what ends the sleep. Going through waitUntil() also makes the sleep visible to
    // awaitDeadline().
    void sleepUntil(TimePoint deadline) override {
        std::mutex mutex;
        std::condition_variable cv;
        std::unique_lock lock(mutex);
        waitUntil(lock, cv, deadline, [] { return false; });
    }

    void advance(Duration step) { manual_.advance(step); }
    // True once some thread waits until exactly now + `fromNow`.
    bool awaitWait(Duration fromNow, std::chrono::milliseconds limit = 5s) {
        // now() is read once, at the call. With the clock at 10 s, a `fromNow` of 3 s matches a
        // wait until 13 s exactly; a thread waiting until 12 s does not count.
        return awaitDeadline(now() + fromNow, limit);
    }
    // True once some thread waits until exactly `deadline` (TimePoint::max() for a wait
    // without end).
    bool awaitDeadline(TimePoint deadline, std::chrono::milliseconds limit = 5s) {
        std::unique_lock guard(mutex_);
        // The predicate is tested before blocking, so a wait that began earlier and still runs is
        // found at once.
        return changed_.wait_for(guard, limit, [&] { return deadlines_.count(deadline) > 0; });
    }

  private:
    platform::ManualClock manual_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // A multiset, since several threads may wait for the same deadline.
    std::multiset<TimePoint> deadlines_;
};

// The defaulted equality lets a test compare a whole list of events with an expected one.
struct UnitEvent {
    std::string kind;  // "error", "finish", "request", "lost", "state"
    int code = 0;      // error code, finish success, state
    std::string text;
    bool operator==(const UnitEvent&) const = default;
};

// GoogleTest finds this operator through the namespace of UnitEvent and prints failures readably,
// for example finish(1, "done").
inline std::ostream& operator<<(std::ostream& out, const UnitEvent& event) {
    return out << event.kind << "(" << event.code << ", \"" << event.text << "\")";
}

// A door a thread waits at until the test opens it (bounded in real time).
class Gate {
  public:
    // The arrival is announced before the wait, so awaitArrival() can return while the thread is
    // still held here. Once open, the gate stays open and later threads pass straight through.
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        // The result is dropped on purpose: after 5 s the thread goes on even if the gate was not
        // opened, so a failed test cannot hang.
        changed_.wait_for(lock, 5s, [&] { return open_; });
    }
    bool awaitArrival(std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        // The arrival count is not reset, so this stays true after the first arrival.
        return changed_.wait_for(lock, limit, [&] { return arrived_ > 0; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// The unit's side, recording every call.
class RecordingUnit : public kdp::CKDPProtocolCallback, public WaitableRecord {
  public:
    using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;

    // This call and OnAnimateComm leave no event, so expected event lists need not allow for them.
    void OnAsyncUpdate(int, const std::string&) override {}
    void OnAsyncError(int code, const std::string& text) override { add({"error", code, text}); }
    void OnAnimateComm() override {}
    void OnAsyncFinish(bool success, const std::string& text) override {
        add({"finish", success ? 1 : 0, text});
    }
    void OnRequestUserPassword() override { add({"request", 0, {}}); }
    void OnConnectionLost(const std::string& text) override { add({"lost", 0, text}); }
    void GetUserPassword(std::string& user, std::string& password) override {
        std::lock_guard lock(mutex_);
        user = user_;
        password = password_;
    }
    void OnCommStateChanged(int state) override { add({"state", state, {}}); }
    // Packets go into their own list, not into events_, so count("packet") stays 0; use packets()
    // to find them. The lock is released before the hook runs, since the hook may call back into
    // this recorder.
    void OnPacket(PacketPtr packet) override {
        {
            std::lock_guard lock(mutex_);
            packets_.push_back(std::move(packet));
            changed_.notify_all();
        }
        runHook("packet");
    }

    // Runs `hook` on the calling thread after each recorded call of `kind` ("error",
    // "finish", "lost", "state", "packet" ...), as a unit doing its own work there.
    void setHook(std::string kind, std::function<void()> hook) {
        // There is one hook slot: a second call replaces the first hook along with its kind.
        std::lock_guard lock(mutex_);
        hookKind_ = std::move(kind);
        hook_ = std::move(hook);
    }

    void setCredentials(std::string user, std::string password) {
        std::lock_guard lock(mutex_);
        user_ = std::move(user);
        password_ = std::move(password);
    }
    // The hook and the credentials survive; only what was recorded is dropped.
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        packets_.clear();
    }
    std::vector<UnitEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Events other than comm-state changes.
    std::vector<UnitEvent> reports() {
        std::vector<UnitEvent> out;
        for (const auto& event : events()) {
            if (event.kind != "state") out.push_back(event);
        }
        return out;
    }
    std::size_t count(const std::string& kind) {
        std::size_t n = 0;
        for (const auto& event : events()) n += event.kind == kind ? 1 : 0;
        return n;
    }
    std::vector<PacketPtr> packets(std::uint16_t command) {
        std::lock_guard lock(mutex_);
        std::vector<PacketPtr> out;
        for (const auto& packet : packets_) {
            if (packet->GetCommand() == command) out.push_back(packet);
        }
        // The pointers are copied, but the packets themselves are shared with the record.
        return out;
    }
    bool waitForCount(const std::string& kind, std::size_t n) {
        // More than `n` events also satisfy the wait, so a test that needs an exact number must
        // check count() afterwards.
        return waitFor([&] { return count(kind) >= n; });
    }

  private:
    void add(UnitEvent event) {
        // The kind is copied first because the event is moved into the list before the hook is
        // looked up.
        const std::string kind = event.kind;
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
            changed_.notify_all();
        }
        runHook(kind);
    }
    void runHook(const std::string& kind) {
        // The hook is copied under the lock and run without it. It may therefore read events, or
        // even call setHook(), which replaces hook_ but not the copy that is running.
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            if (kind == hookKind_) hook = hook_;
        }
        if (hook) hook();
    }

    std::vector<UnitEvent> events_;
    std::vector<PacketPtr> packets_;
    std::string hookKind_;
    std::function<void()> hook_;
    // These are handed out by GetUserPassword() until setCredentials() changes them.
    std::string user_ = "admin";
    std::string password_ = "secret";
};

// The sending object of a packet, recording the qualities its packets leave.
class RecordingSource : public kdp::IKDPPacketSource {
  public:
    bool IsValid() const override { return true; }
    // Only the quality is kept; the second argument is ignored.
    void SetQuality(int quality, int) override {
        std::lock_guard lock(mutex_);
        qualities_.push_back(quality);
        changed_.notify_all();
    }
    std::vector<int> qualities() {
        std::lock_guard lock(mutex_);
        return qualities_;
    }
    bool waitForCount(std::size_t n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return qualities_.size() >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> qualities_;
};

}  // namespace protocol_test
