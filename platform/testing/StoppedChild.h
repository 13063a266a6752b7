#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace platform::testing {

// A child process that runs until it says one word on its standard output (for
// example that it is inside a save) and is then killed: what the crash tests of
// file writers need. The destructor kills and reaps a child still running.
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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int spawned =
            ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        fromChild_ = pipe[0];
        if (spawned != 0) pid_ = -1;
        return spawned == 0;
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
