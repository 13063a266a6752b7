#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/SpawnTied.h"

extern char** environ;

namespace sim::testing {

// The unit simulator as a program of its own, started for one test and tied to it: the
// kernel ends it with the test however the test ends (a failed assertion, a crash,
// CTest's time limit), so none lives on holding its addresses and ports. Its standard
// output, and on request its standard error, come to the test through pipes.
class UnitsimProcess {
  public:
    explicit UnitsimProcess(const std::vector<std::string>& arguments, bool readErrors = false) {
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (readErrors && ::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        std::vector<std::string> argv{UNITSIM_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_ = platform::testing::spawnTied(argv, environ, {-1, out[1], {}, err[1]});
        ::close(out[1]);
        if (err[1] >= 0) ::close(err[1]);
        output_ = out[0];
        errors_ = err[0];
    }
    ~UnitsimProcess() {
        stop();
        if (output_ >= 0) ::close(output_);
        if (errors_ >= 0) ::close(errors_);
    }
    UnitsimProcess(const UnitsimProcess&) = delete;
    UnitsimProcess& operator=(const UnitsimProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The read ends of its standard output and (when asked for) standard error.
    int output() const { return output_; }
    int errors() const { return errors_; }

    // The next line it prints, waiting at most 5 s for each character.
    std::string line() {
        std::string text;
        char c = 0;
        while (true) {
            pollfd fd{output_, POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0 || ::read(output_, &c, 1) != 1) return text;
            if (c == '\n') return text;
            text += c;
        }
    }

    // Asks it to end and collects it; one that does not end within 10 s is killed. Its
    // wait status, or -1 when it was not running.
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pid_t reaped = 0;
        while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reaped == 0) {
            ::kill(pid_, SIGKILL);
            reaped = ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return reaped > 0 ? status : -1;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    int errors_ = -1;
};

}  // namespace sim::testing
