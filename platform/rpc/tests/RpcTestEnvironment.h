#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "idl/RpcTestLib.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/RpcClient.h"
#include "platform/testing/SpawnTied.h"
#include "platform/tests/TempFolder.h"

extern char** environ;

namespace platform::rpc::test {

// How long a test's own raw connect may wait for a server that does not take it.
inline constexpr std::chrono::milliseconds kConnectLimit{2000};

inline std::filesystem::path binFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Waits for a process to end, bounded, without polling: a pidfd becomes readable
// when it ends. False on time-out.
inline bool waitForExit(pid_t pid, int timeoutMs) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;  // already gone
    pollfd entry{fd, POLLIN, 0};
    const bool ended = ::poll(&entry, 1, timeoutMs) > 0;
    ::close(fd);
    return ended;
}

// A child process with its standard input and output on pipes; it ends with the test.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        pid_ = platform::testing::spawnTied(args, environ, {in[0], out[1], {}});
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~ChildProcess() {
        closeInput();
        if (pid_ > 0 && !reaped_) {
            if (!waitForExit(pid_, 5000)) ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
    }

    pid_t pid() const { return pid_; }
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // Writes `text` whole to the child's input; false when the child no longer reads.
    bool write(const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The next line of output, without its newline; nothing on time-out or end.
    std::optional<std::string> readLine(int timeoutMs = 10000) {
        for (;;) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, timeoutMs) <= 0) return std::nullopt;
            char chunk[256];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The exit code, or -1 (killed, or still running after the time-out).
    int wait(int timeoutMs = 10000) {
        if (!waitForExit(pid_, timeoutMs)) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

// A private runtime folder and settings store with the test classes registered
// for the test server; the server is started on demand by the first activation,
// and awaited at the end.
class RpcTestEnvironment {
  public:
    RpcTestEnvironment() {
        runtime_ = folder_.path() / "run";
        std::filesystem::create_directory(runtime_);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ::setenv("VANTOREL_HOME", (folder_.path() / "home").c_str(), 1);
        for (const auto& clsid : {RpcTestLib::CLSID_RpcItem, RpcTestLib::CLSID_RpcShared}) {
            registerClass(clsid, (binFolder() / "rpc_test_server").string());
        }
    }
    ~RpcTestEnvironment() {
        closeAllConnections();
        // The server ends by itself once its clients are gone.
        std::ifstream pidFile(runtime_ / "vantorel" / "rpc_test_server.pid");
        pid_t pid = 0;
        if (pidFile >> pid && pid > 0 && !waitForExit(pid, 5000)) ::kill(pid, SIGKILL);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("VANTOREL_HOME");
    }

    void registerClass(const com::Guid& clsid, const std::string& server) {
        Registry registry;
        const std::string key = "CLSID\\" + clsid.toString();
        registry.writeString(RegHive::ClassesRoot, key, "AppID",
                             RpcTestLib::APPID_RpcTestServe.toString());
        registry.writeString(RegHive::ClassesRoot, key + "\\LocalServer32", "", server);
    }

    const std::filesystem::path& runtime() const { return runtime_; }
    // The test server's process, once it has started (0 before).
    pid_t serverPid() const {
        std::ifstream pidFile(runtime_ / "vantorel" / "rpc_test_server.pid");
        pid_t pid = 0;
        return pidFile >> pid ? pid : 0;
    }
    std::string client() const { return (binFolder() / "rpc_test_client").string(); }

  private:
    testing::TempFolder folder_;
    std::filesystem::path runtime_;
};

}  // namespace platform::rpc::test
