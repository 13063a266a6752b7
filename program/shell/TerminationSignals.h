#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace shell {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl-C) into a call on the
// user-interface thread, so the program ends in order: windows close and save
// their positions, the single-instance lock is let go. One object per process.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace shell
