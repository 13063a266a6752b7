/*
 * Lets a test receive server events on its own thread and in a known order. The queue is handed to
 * the server as its executor, so an event raised on any thread is stored and later run by whoever
 * runs the queue. That is why the recorder keeps its lines without a lock. The usual order is to
 * join a recorder to an object with Advise, make calls, run the queue and then search the lines.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/rpc/RpcClient.h"
#include "platform/text/Cp1252.h"

namespace testing_support::test {

// The program's thread as the tests see it: event calls queue up here and run only
// when the test's thread runs them, after the call that raised them returned.
class EventQueue {
  public:
    // The returned function keeps a plain pointer to this queue, so the queue must outlive
    // everything that may still post to it.
    platform::rpc::Executor executor() {
        return [this](std::function<void()> call) {
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(std::move(call));
            }
            // Notified after the lock is released, so a woken waiter can take the mutex at once.
            arrived_.notify_all();
        };
    }
    // Runs what has arrived.
    std::size_t RunPending() {
        // Calls that arrive during the run, even from the calls being run, are run too. It returns
        // only when it finds the queue empty.
        std::size_t ran = 0;
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex_);
                if (calls_.empty()) return ran;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            // Runs without the lock, so the call may itself post to this queue; the mutex is not
            // recursive and would block it.
            call();
            ++ran;
        }
    }
    // Runs calls as they arrive until `done` holds (bounded in real time).
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            RunPending();
            // The calls just run may have met the condition. Without this test the wait below
            // could sleep until the limit although nothing more is due.
            if (done()) return true;
            std::unique_lock lock(mutex_);
            // The predicate catches a call that arrived between RunPending and taking the lock. On
            // a timeout the condition is asked a last time with the lock held, so it must not call
            // this queue.
            if (!arrived_.wait_until(lock, end, [this] { return !calls_.empty(); })) return done();
        }
        return true;
    }
    std::size_t Waiting() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> calls_;
};

// A unit's events as lines ("AsyncFinish 1 Connection Successful."), with the thread
// each ran on.
class SiteRecorder : public platform::com::ObjectRoot, public TANDUServeLib::ITANDUSiteEventsSink {
  public:
    using HRESULT = platform::com::HRESULT;
    using Interfaces = platform::com::InterfaceList<TANDUServeLib::ITANDUSiteEventsSink>;
    HRESULT QualityChanged(TANDUServeLib::EQuality quality) override {
        return Add("QualityChanged " + std::to_string(quality));
    }
    HRESULT DataChanged(TANDUServeLib::EPropertyOrd ordinal) override {
        return Add("DataChanged " + std::to_string(ordinal));
    }
    HRESULT AsyncFinish(platform::com::VariantBool success,
                        const platform::UString& text) override {
        // Success becomes 1 or 0 and the text becomes Cp1252 bytes, so a test can compare the
        // event with a plain string.
        return Add("AsyncFinish " + std::to_string(success.isTrue() ? 1 : 0) + " " +
                   platform::encodeCp1252(text));
    }
    HRESULT AsyncError(std::int32_t code, const platform::UString& text) override {
        return Add("AsyncError " + std::to_string(code) + " " + platform::encodeCp1252(text));
    }
    HRESULT AsyncRequestUserPassword() override { return Add("AsyncRequestUserPassword"); }
    bool Has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    std::size_t Count(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& l : lines) n += l == line ? 1 : 0;
        return n;
    }
    // Grows together with threads, so equal indexes belong to the same event until a test clears
    // one of the two.
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;

  private:
    HRESULT Add(std::string line) {
        lines.push_back(std::move(line));
        threads.push_back(std::this_thread::get_id());
        return platform::com::S_OK;
    }
};

// Advises `sink` on `object`'s connection point `iid`; the cookie, 0 when it failed.
template <class Sink>
std::uint32_t Advise(const platform::com::ComPtr<platform::com::IDispatch>& object,
                     const platform::com::Guid& iid, Sink* sink) {
    platform::com::ComPtr<platform::com::IConnectionPointContainer> container;
    if (object.as(&container) != platform::com::S_OK) return 0;
    platform::com::ComPtr<platform::com::IConnectionPoint> point;
    if (container->FindConnectionPoint(iid, &point) != platform::com::S_OK) return 0;
    // Advise's result is not looked at. The cookie starts at 0, and that value is what the caller
    // takes for failure.
    std::uint32_t cookie = 0;
    point->Advise(static_cast<platform::com::IDispatch*>(sink), &cookie);
    return cookie;
}

}  // namespace testing_support::test
