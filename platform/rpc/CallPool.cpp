/*
 * Runs posted tasks on a fixed set of threads that share one queue under mutex_. post appends a
 * task and wakes one thread, work takes tasks from the front, and stop lets the queue run dry
 * before it joins.
 */
#include "platform/rpc/CallPool.h"

#include <system_error>
#include <utility>

namespace platform::rpc {

CallPool::CallPool(std::size_t threads) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // The system has no thread to give: the pool works with those it has.
            break;
        }
    }
}

std::size_t CallPool::threadCount() const {
    return threads_.size();
}

CallPool::~CallPool() {
    stop();
}

bool CallPool::post(Task task) {
    {
        std::lock_guard guard(mutex_);
        if (stopping_ || threads_.empty()) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void CallPool::stop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        // When a task calls stop, its own thread is skipped, as a thread cannot join itself.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
}

void CallPool::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            // Waits for work only, not for time: no clock involved.
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            // An empty queue gets past the wait only when stopping, so tasks already queued still
            // run.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so tasks can overlap and may post more work.
        task();
    }
}

}  // namespace platform::rpc
