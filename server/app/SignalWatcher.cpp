/*
 * Reads SIGTERM and SIGINT from a descriptor on a separate thread and hands their numbers to a
 * callback. They must be blocked beforehand, or they take their normal effect instead of waiting
 * to be read. The thread sleeps in poll on that descriptor and on an eventfd, which the destructor
 * writes to end it.
 */
#include "server/app/SignalWatcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void SignalWatcher::BlockEndSignals() {
    const sigset_t set = endSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    const sigset_t set = endSignals();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        if (signalFd_ >= 0) ::close(signalFd_);
        if (stopFd_ >= 0) ::close(stopFd_);
        // With -1 in both, IsWatching() is false and the destructor closes nothing twice.
        signalFd_ = stopFd_ = -1;
        // Without a watcher the signals must end the process as they normally do,
        // rather than stay blocked for good.
        std::fprintf(stderr, "Cannot watch SIGTERM and SIGINT; they end the server at once\n");
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    thread_ = std::thread(&SignalWatcher::run, this);
}

SignalWatcher::~SignalWatcher() {
    if (thread_.joinable()) {
        // An eventfd takes a write of eight bytes; the added 1 makes it readable and wakes poll.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
        // The thread still uses both descriptors, so they may be closed only after it has ended.
        thread_.join();
    }
    if (signalFd_ >= 0) ::close(signalFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

void SignalWatcher::run() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked first, so a signal that arrives together with the stop is not passed on.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        onSignal_(static_cast<int>(info.ssi_signo));
    }
}
