/*
 * Delays jobs by holding them in a queue with their due times, which one thread empties through
 * the inner executor. The delay is the same for each job, so the front is due first and Run
 * watches only that one. The destructor lifts the delay for what is left and waits until the
 * thread has handed it on.
 */
#include "program/testing/LateEvents.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace testing_support {

struct LateEvents::State {
    platform::rpc::Executor inner;
    std::chrono::milliseconds delay;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> queue;
    bool stopping = false;
};

LateEvents::LateEvents(platform::rpc::Executor inner, std::chrono::milliseconds delay)
    : state_(std::make_shared<State>()) {
    state_->inner = std::move(inner);
    state_->delay = delay;
    // Started last: Run uses `inner`, which must be in place by then.
    thread_ = std::thread([this] { Run(); });
}

LateEvents::~LateEvents() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    thread_.join();
}

platform::rpc::Executor LateEvents::Executor() {
    return [weak = std::weak_ptr<State>(state_)](std::function<void()> job) {
        const auto state = weak.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->mutex);
            if (!state->stopping) {
                state->queue.emplace_back(std::chrono::steady_clock::now() + state->delay,
                                          std::move(job));
                state->changed.notify_all();
                return;
            }
        }
        // Reached while the destructor drains the queue; called unlocked, as `inner` may run the
        // job right here.
        state->inner(std::move(job));
    };
}

void LateEvents::Run() {
    std::unique_lock lock(state_->mutex);
    for (;;) {
        if (state_->queue.empty()) {
            if (state_->stopping) return;
            state_->changed.wait(lock);
            continue;
        }
        if (!state_->stopping && std::chrono::steady_clock::now() < state_->queue.front().first) {
            state_->changed.wait_until(lock, state_->queue.front().first);
            continue;
        }
        auto job = std::move(state_->queue.front().second);
        state_->queue.pop_front();
        // Unlocked while `inner` runs, so a job that raises further events can queue them without
        // deadlock.
        lock.unlock();
        state_->inner(std::move(job));
        lock.lock();
    }
}

std::chrono::milliseconds LateEvents::FromEnvironment() {
    const char* value = std::getenv("VANTOREL_LATE_EVENTS_MS");
    if (value == nullptr) return std::chrono::milliseconds(0);
    try {
        // "250" gives 250 ms and "-5" gives none; text without a leading number throws and counts
        // as zero.
        return std::chrono::milliseconds(std::max(0, std::stoi(value)));
    } catch (const std::exception&) {
        return std::chrono::milliseconds(0);
    }
}

}  // namespace testing_support
