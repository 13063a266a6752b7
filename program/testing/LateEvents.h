#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/rpc/RpcClient.h"

namespace testing_support {

// Hands each event call to `inner` a fixed time after it arrived, in arrival order, as
// a loaded machine may: a test that reads a value before waiting for it then fails
// every time instead of now and then. Opt-in for a run (see InProcessServer): set
// VANTOREL_LATE_EVENTS_MS to the delay.
class LateEvents {
  public:
    LateEvents(platform::rpc::Executor inner, std::chrono::milliseconds delay);
    // Hands on what is still waiting at once, then stops.
    ~LateEvents();
    LateEvents(const LateEvents&) = delete;
    LateEvents& operator=(const LateEvents&) = delete;

    // The executor to give the client; it may outlive this object (calls then go
    // straight to `inner`).
    platform::rpc::Executor Executor();

    // The delay asked for by VANTOREL_LATE_EVENTS_MS, or zero.
    static std::chrono::milliseconds FromEnvironment();

  private:
    struct State;
    void Run();

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace testing_support
