#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform::testing {

// What a started child gets in place of the test's own standard streams: a descriptor
// for its input or output, a file (made or emptied) or a descriptor for its errors. -1
// and empty keep the test's.
struct ChildStreams {
    int input = -1;
    int output = -1;
    std::string errorFile;
    int errors = -1;
};

// In a child just forked from `parent`: has the kernel kill it when the thread that
// forked it ends, and ends it at once when that process has ended already. 0, or the
// errno of the failure. Async-signal-safe.
inline int tieToParent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return errno;
    if (::getppid() != parent) ::_exit(127);
    return 0;
}

// Starts `argv[0]` with `argv` and the environment `envp` as a child that the kernel
// kills when the thread that started it ends, however the test ends (a failed
// assertion, CTest's time limit, a crash): no simulator or server outlives its test.
// Start children from the test's main thread (a thread that ends kills its children).
// The child's pid, or -1 with errno set when the program could not be started.
inline pid_t spawnTied(const std::vector<std::string>& argv, char* const* envp,
                       const ChildStreams& streams = {}) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The exec's failure comes back through a pipe that a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        int error = tieToParent(parent);
        if (error == 0 && streams.input >= 0 && ::dup2(streams.input, STDIN_FILENO) < 0)
            error = errno;
        if (error == 0 && streams.output >= 0 && ::dup2(streams.output, STDOUT_FILENO) < 0)
            error = errno;
        if (error == 0 && !streams.errorFile.empty()) {
            const int fd = ::open(streams.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) error = errno;
        }
        if (error == 0 && streams.errors >= 0 && ::dup2(streams.errors, STDERR_FILENO) < 0)
            error = errno;
        if (error == 0) {
            ::execve(args[0], args.data(), envp);
            error = errno;
        }
        [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        errno = forkError;
        return -1;
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        ::waitpid(child, nullptr, 0);
        errno = error;
        return -1;
    }
    return child;
}

}  // namespace platform::testing
