#pragma once

#include <functional>
#include <thread>

// Turns SIGTERM and SIGINT, how Linux asks a user's programs to end, into calls on a
// thread of our own (the handler posts them on to the main thread), instead of
// letting them end the process in the middle of its work.
class SignalWatcher {
  public:
    // Blocks SIGTERM and SIGINT for the calling thread and every thread it starts
    // afterwards. Call first thing in main, before any thread exists.
    static void BlockEndSignals();

    // `onSignal` gets the signal number, on the watcher's thread.
    explicit SignalWatcher(std::function<void(int)> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    bool IsWatching() const { return signalFd_ >= 0; }

  private:
    void run();

    std::function<void(int)> onSignal_;
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};
