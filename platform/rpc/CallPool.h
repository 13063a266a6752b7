#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::rpc {

// Threads that run queued work in order of arrival, several at once. Used for the
// server's client calls that a connection's reader does not run itself and, with one
// thread, for a client's incoming events.
class CallPool {
  public:
    using Task = std::function<void()>;

    explicit CallPool(std::size_t threads);
    ~CallPool();  // stop()
    CallPool(const CallPool&) = delete;
    CallPool& operator=(const CallPool&) = delete;

    // False once stopping (or without a thread): the task is not run.
    bool post(Task task);
    // The threads it got (fewer than asked when the system had no more to give).
    std::size_t threadCount() const;
    // Runs what is queued, then joins the threads. Idempotent.
    void stop();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace platform::rpc
