#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/SpawnTied.h"

extern char** environ;

namespace platform::testing {

// A child process that runs until it says one word on its standard output (for
// example that it is inside a save) and is then killed: what the crash tests of
// file writers need. The destructor kills and reaps a child still running; it
// ends with the test in any case.
class StoppedChild {
  public:
    StoppedChild() = default;
    ~StoppedChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fromChild_ >= 0) ::close(fromChild_);
    }
    StoppedChild(const StoppedChild&) = delete;
    StoppedChild& operator=(const StoppedChild&) = delete;

    // Starts `program` with `arguments`; false when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_ = spawnTied(argv, environ, {-1, pipe[1], {}});
        ::close(pipe[1]);
        fromChild_ = pipe[0];
        return pid_ > 0;
    }

    // Waits (a minute at most) for the child's one-character word; false when it
    // ended or said something else.
    bool awaitWord(char word) {
        pollfd ready{fromChild_, POLLIN, 0};
        if (::poll(&ready, 1, 60000) != 1) return false;
        char said = 0;
        return ::read(fromChild_, &said, 1) == 1 && said == word;
    }

    // Kills the child and reaps it; true when it ended by that kill.
    bool kill() {
        if (pid_ <= 0 || ::kill(pid_, SIGKILL) != 0) return false;
        int status = 0;
        const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

  private:
    pid_t pid_ = -1;
    int fromChild_ = -1;
};

}  // namespace platform::testing
