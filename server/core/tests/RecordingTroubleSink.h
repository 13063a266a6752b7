/*
 * Keeps posted trouble reports in memory so that a test can wait for them and inspect them.
 * ScopedTroubleSink installs a recorder for its lifetime, gives access to it through * and ->, and
 * then puts the previous sink back. Posting and reading share one mutex, so reports may come from
 * other threads.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "server/core/service/TroubleReport.h"

// Collects the trouble reports posted while it is installed.
class RecordingTroubleSink final : public TroubleReportSink {
  public:
    void post(TroubleReport report) override {
        std::lock_guard guard(mutex_);
        reports_.push_back(std::move(report));
        changed_.notify_all();
    }
    // Waits (bounded in real time) until `count` reports have been posted.
    bool waitForCount(std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
    }
    std::vector<TroubleReport> reports() const {
        std::lock_guard guard(mutex_);
        // Returns a copy, which the caller can walk while further reports arrive.
        return reports_;
    }

  private:
    // Mutable so that the const readers can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<TroubleReport> reports_;
};

// Nested scopes must end in reverse order, because each one reinstalls the sink it found.
class ScopedTroubleSink {
  public:
    ScopedTroubleSink() : sink_(std::make_shared<RecordingTroubleSink>()) {
        previous_ = installTroubleReportSink(sink_);
    }
    ~ScopedTroubleSink() { installTroubleReportSink(previous_); }
    // A copy would restore the previous sink twice, the first time too early.
    ScopedTroubleSink(const ScopedTroubleSink&) = delete;
    ScopedTroubleSink& operator=(const ScopedTroubleSink&) = delete;

    RecordingTroubleSink& operator*() const { return *sink_; }
    RecordingTroubleSink* operator->() const { return sink_.get(); }

  private:
    std::shared_ptr<RecordingTroubleSink> sink_;
    std::shared_ptr<TroubleReportSink> previous_;
};
