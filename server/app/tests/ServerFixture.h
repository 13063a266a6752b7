#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/SpawnTied.h"

extern char** environ;

namespace serverapp_testing {

// A user's world for one server: settings store, install folder (with the resource
// library) and private runtime folder, all below a fresh temporary folder.
class ServerWorld {
  public:
    ServerWorld() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantorel-serve-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        for (const char* sub : {"home", "install", "run"})
            std::filesystem::create_directory(root_ / sub);
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    }
    ~ServerWorld() {
        endServers();
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    ServerWorld(const ServerWorld&) = delete;
    ServerWorld& operator=(const ServerWorld&) = delete;

    // Ends every other process of this world and waits until each has ended: those
    // serving a socket in its runtime folder, and those whose settings store is its home
    // (a server a client's activation started is no child of the test's, and one whose
    // idle end has begun serves no socket any more). A server writes its settings as it
    // ends, and would make the world's folders again after they went.
    void endServers() const {
        std::set<pid_t> pids;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(runtime(), error), end;
             !error && it != end; it.increment(error))
            if (it->is_socket(error)) pids.insert(servingProcess(it->path()));
        const std::string mark = "VANTOREL_HOME=" + home().string();
        for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream environ(it->path() / "environ", std::ios::binary);
            for (std::string entry; std::getline(environ, entry, '\0');)
                if (entry == mark) pids.insert(static_cast<pid_t>(std::stol(name)));
        }
        pids.erase(0);
        pids.erase(::getpid());
        for (const pid_t pid : pids) {
            // Watched from before the signal: the number cannot meanwhile go to another.
            const int watch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (watch < 0) continue;  // gone already
            pollfd ended{watch, POLLIN, 0};
            ::kill(pid, SIGTERM);
            if (::poll(&ended, 1, 20000) != 1) {
                ::kill(pid, SIGKILL);
                ::poll(&ended, 1, 5000);
            }
            ::close(watch);
        }
    }

    // The process listening on the socket `path`; 0 when none takes a connection.
    static pid_t servingProcess(const std::filesystem::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        if (text.size() >= sizeof address.sun_path) return 0;
        std::copy(text.begin(), text.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool known =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        ::close(fd);
        return known ? peer.pid : 0;
    }

    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path install() const { return root_ / "install"; }
    std::filesystem::path runtime() const { return root_ / "run"; }
    std::filesystem::path logPath() const { return install() / "OrvantaServe.LOG"; }

    platform::Registry registry() const { return platform::Registry(home()); }
    void setApplicationPath(const std::string& folder) const {
        registry().writeString(platform::RegHive::CurrentUser, "Software\\Vantorel\\Orvanta\\",
                               "ApplicationPath", folder);
    }
    std::string classesRootHive() const {
        return readFile(registry().hivePath(platform::RegHive::ClassesRoot));
    }

    // The texts of the log's records, time stamps cut off.
    std::vector<std::string> logMessages() const {
        const std::string bytes = readFile(logPath());
        std::vector<std::string> messages;
        for (std::size_t at = 0; at + 92 <= bytes.size(); at += 92) {
            std::string text = bytes.substr(at, 90);
            text.erase(text.find_last_not_of(' ') + 1);
            const std::size_t dash = text.find("]-");
            messages.push_back(dash == std::string::npos ? text : text.substr(dash + 2));
        }
        return messages;
    }

    // Whether the server's log holds its "Initialized" record.
    bool initialized() const {
        const std::vector<std::string> messages = logMessages();
        return std::find(messages.begin(), messages.end(), "Initialized") != messages.end();
    }

    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path root_;
};

using platform::testing::eventually;

// One server process started in a world, without a display unless `extraEnv` names one;
// it ends with the test.
class ServerProcessRun {
  public:
    // Its standard error goes to `errorFile` when one is named.
    ServerProcessRun(const ServerWorld& world, const std::string& program,
                     const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv = {},
                     const std::filesystem::path& errorFile = {}) {
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                     "VANTOREL_HOME=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME="}) {
                if (text.starts_with(drop)) goto skip;
            }
            env.push_back(text);
        skip:;
        }
        env.push_back("VANTOREL_HOME=" + world.home().string());
        env.push_back("XDG_RUNTIME_DIR=" + world.runtime().string());
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = platform::testing::spawnTied(argv, envp.data(), {-1, -1, errorFile.string()});
    }
    ~ServerProcessRun() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ServerProcessRun(const ServerProcessRun&) = delete;
    ServerProcessRun& operator=(const ServerProcessRun&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0 || status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return !status_;
    }
    void signal(int number) const { ::kill(pid_, number); }
    // The exit code once the process has ended within `limit`; nothing otherwise
    // (or when a signal ended it).
    std::optional<int> exitCode(std::chrono::milliseconds limit) {
        if (!eventually([this] { return !running(); }, limit)) return std::nullopt;
        if (!WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace serverapp_testing
