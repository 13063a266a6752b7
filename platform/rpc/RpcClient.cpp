#include "platform/rpc/RpcClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/rpc/CallPool.h"
#include "platform/rpc/Channel.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"

extern char** environ;

namespace platform::rpc {

struct RpcClient::Impl {
    std::shared_ptr<Channel> channel;
    std::thread reader;
    std::once_flag closed;
    // Whether the connection ended by itself: the reader ended before close().
    std::mutex endMutex;
    bool readerEnded = false;
    bool closedHere = false;
    std::function<void()> onEnded;

    void readerDone() {
        std::function<void()> ended;
        {
            std::lock_guard guard(endMutex);
            readerEnded = true;
            if (closedHere) return;
            ended = std::move(onEnded);
        }
        if (ended) ended();
    }
};

// What the clients of this process share: the default event thread and the
// connections made by activation. Destroyed at exit: connections first, so no
// reader hands an event to a thread that is gone.
struct ClientRuntime {
    static ClientRuntime& instance() {
        static ClientRuntime runtime;
        return runtime;
    }
    ~ClientRuntime() {
        closeAll();
        events.stop();
    }
    // The watchers hear when a shared connection ends by itself.
    static void watchEnd(RpcClient& client) {
        client.setOnEnded([] { instance().connectionLost(); });
    }
    // A shared connection ended by itself: every watcher hears it, outside the lock.
    void connectionLost() {
        std::vector<std::function<void()>> called;
        {
            std::lock_guard guard(mutex);
            for (const auto& [id, lost] : watchers) called.push_back(lost);
        }
        for (const auto& lost : called) lost();
    }
    void closeAll() {
        std::map<std::string, std::shared_ptr<RpcClient>> released;
        {
            std::lock_guard guard(mutex);
            released.swap(shared);
        }
        for (auto& [path, client] : released) client->close();
    }

    // A creation bounded in time, on a connection activation has just made.
    static com::HRESULT createInstanceWithin(RpcClient& client, const com::Guid& clsid,
                                             com::ComPtr<com::IDispatch>* out,
                                             std::chrono::milliseconds timeout) {
        return client.impl_->channel->createInstance(clsid, out, timeout);
    }

    CallPool events{1};
    std::mutex activation;  // one activation at a time: one started server
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<RpcClient>> shared;
    std::map<int, std::function<void()>> watchers;
    int nextWatcher = 1;
};

com::HRESULT RpcClient::connect(const std::filesystem::path& socketPath,
                                std::shared_ptr<RpcClient>* out, Executor executor,
                                std::chrono::milliseconds timeout) {
    if (!out) return com::E_POINTER;
    out->reset();
    const int fd = connectUnixSocket(socketPath, timeout);
    if (fd < 0) return errno == EAGAIN ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
    if (!executor) {
        ClientRuntime& runtime = ClientRuntime::instance();
        executor = [&runtime](std::function<void()> task) { runtime.events.post(std::move(task)); };
    }
    std::shared_ptr<RpcClient> client(new RpcClient());
    client->impl_ = std::make_unique<Impl>();
    client->impl_->channel = std::make_shared<Channel>(fd, std::move(executor));
    if (!client->impl_->channel->usable()) return com::E_OUTOFMEMORY;
    try {
        // The thread is joined before the Impl goes (close()).
        client->impl_->reader =
            std::thread([channel = client->impl_->channel, impl = client->impl_.get()] {
                channel->readLoop();
                impl->readerDone();
            });
    } catch (const std::system_error&) {
        return com::E_OUTOFMEMORY;
    }
    *out = std::move(client);
    return com::S_OK;
}

RpcClient::~RpcClient() {
    close();
}

com::HRESULT RpcClient::createInstance(const com::Guid& clsid, com::ComPtr<com::IDispatch>* out) {
    return impl_->channel->createInstance(clsid, out);
}

bool RpcClient::connected() const {
    return !impl_->channel->closed();
}

void RpcClient::setOnEnded(std::function<void()> ended) {
    {
        std::lock_guard guard(impl_->endMutex);
        if (!impl_->readerEnded) {
            impl_->onEnded = std::move(ended);
            return;
        }
        if (impl_->closedHere) return;
    }
    ended();
}

void RpcClient::close() {
    std::call_once(impl_->closed, [this] {
        {
            std::lock_guard guard(impl_->endMutex);
            impl_->closedHere = true;
        }
        impl_->channel->close();
        if (impl_->reader.joinable()) impl_->reader.join();
    });
}

namespace {

// The server a start began, watched until it ends: a pidfd turns readable once the
// process has exited (a zombie that nobody reaps counts as ended).
class StartedServer {
  public:
    StartedServer() = default;
    explicit StartedServer(pid_t pid)
        : fd_(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1) {}
    StartedServer(const StartedServer&) = delete;
    StartedServer& operator=(const StartedServer&) = delete;
    StartedServer& operator=(StartedServer&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~StartedServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Without a pidfd (an old kernel) the server counts as ended, as before there
    // was a way to tell.
    bool ended() const {
        if (fd_ < 0) return true;
        pollfd watch{fd_, POLLIN, 0};
        return ::poll(&watch, 1, 0) != 0;
    }

  private:
    int fd_ = -1;
};

// Starts the server detached from this process (its own session, not our child,
// so it neither becomes a zombie of ours nor ends with us). Fails at once when the
// executable cannot be run: the new process reports its id and then a failed exec
// through a pipe that a successful exec closes.
com::HRESULT startDetached(const std::string& executable, StartedServer& started) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return CO_E_SERVER_EXEC_FAILURE;
    std::vector<char> path(executable.begin(), executable.end());
    path.push_back('\0');
    // The server learns it was started for a client: one that gives way to a server
    // already running leaves the client's terminal alone.
    char embedding[] = "-Embedding";
    char* argv[] = {path.data(), embedding, nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const pid_t server = ::fork();
        if (server == 0) {
            const pid_t self = ::getpid();
            if (::write(report[1], &self, sizeof self) < 0) {
            }
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
            }
            ::execve(path.data(), argv, environ);
            const int error = errno;
            if (::write(report[1], &error, sizeof error) < 0) {
            }
            ::_exit(127);
        }
        ::_exit(server < 0 ? 1 : 0);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const auto readWhole = [&](void* into, std::size_t size) {
        ssize_t n = 0;
        do {
            n = ::read(report[0], into, size);
        } while (n < 0 && errno == EINTR);
        return n;
    };
    pid_t server = 0;
    const bool known = readWhole(&server, sizeof server) == static_cast<ssize_t>(sizeof server);
    // The pidfd is taken before the exec's outcome is read: until then the new
    // process has not ended, so its id cannot have been reused.
    if (known) started = StartedServer(server);
    int error = 0;
    const ssize_t n = readWhole(&error, sizeof error);
    ::close(report[0]);
    const bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return forked && known && n == 0 ? com::S_OK : CO_E_SERVER_EXEC_FAILURE;
}

std::shared_ptr<RpcClient> sharedConnection(ClientRuntime& runtime, const std::string& path) {
    std::lock_guard guard(runtime.mutex);
    auto found = runtime.shared.find(path);
    if (found == runtime.shared.end()) return nullptr;
    if (found->second->connected()) return found->second;
    return nullptr;
}

// Leaves a connection to a server that is ending (or gone): the next activation
// makes a new one.
void dropSharedConnection(ClientRuntime& runtime, const std::string& path,
                          const std::shared_ptr<RpcClient>& client) {
    {
        std::lock_guard guard(runtime.mutex);
        auto found = runtime.shared.find(path);
        if (found != runtime.shared.end() && found->second == client) runtime.shared.erase(found);
    }
    client->close();
}

// A connection to the server, starting it when nobody answers; nothing (and the
// reason in `failure`) once the deadline has passed. One activation at a time, so
// one server is started.
std::shared_ptr<RpcClient> connectOrStart(ClientRuntime& runtime, const std::string& path,
                                          const ClassRegistration& registration,
                                          const ActivationOptions& options,
                                          Clock::TimePoint deadline, com::HRESULT& failure,
                                          bool& fresh) {
    // A start that lost to a server still ending (it found the lock held) ends by
    // itself; another is tried after this pause.
    constexpr auto kRestartPause = std::chrono::milliseconds(1000);
    Clock& clock = Clock::current();
    std::lock_guard activation(runtime.activation);
    std::shared_ptr<RpcClient> client = sharedConnection(runtime, path);
    fresh = !client;
    if (client) return client;
    std::optional<Clock::TimePoint> lastStart;
    StartedServer started;
    for (;;) {
        const com::HRESULT hr =
            RpcClient::connect(path, &client, options.executor, options.connectTimeout);
        if (com::succeeded(hr)) break;
        // A server that is there but stuck is not replaced by starting another, nor is
        // one still starting: a second start would take the instance lock once the
        // first has ended, and serve nobody.
        if (hr == RPC_E_DISCONNECTED &&
            (!lastStart || (clock.now() - *lastStart >= kRestartPause && started.ended()))) {
            if (registration.localServer.empty()) {
                failure = CO_E_SERVER_EXEC_FAILURE;
                return nullptr;
            }
            failure = startDetached(registration.localServer, started);
            if (com::failed(failure)) return nullptr;
            lastStart = clock.now();
        }
        if (clock.now() >= deadline) {
            failure = CO_E_SERVER_EXEC_FAILURE;
            return nullptr;
        }
        clock.sleepFor(std::chrono::milliseconds(10));
    }
    ClientRuntime::watchEnd(*client);
    std::shared_ptr<RpcClient> replaced;
    {
        std::lock_guard guard(runtime.mutex);
        auto& slot = runtime.shared[path];
        if (slot != client) replaced = std::exchange(slot, client);
    }
    if (replaced) replaced->close();
    return client;
}

}  // namespace

com::HRESULT activateRunningOrNew(const com::Guid& clsid, com::ComPtr<com::IDispatch>* out,
                                  const ActivationOptions& options) {
    if (!out) return com::E_POINTER;
    out->reset();
    ClassRegistration registration;
    com::HRESULT hr = readClassRegistration(clsid, registration);
    if (hr == com::REGDB_E_CLASSNOTREG && options.unregistered &&
        options.unregistered(clsid, registration)) {
        hr = com::S_OK;
    }
    if (com::failed(hr)) return hr;
    std::string path;
    try {
        path = socketPathForAppId(registration.appId).native();
    } catch (const std::runtime_error&) {
        return RPC_E_SOCKET;
    }

    ClientRuntime& runtime = ClientRuntime::instance();
    Clock& clock = Clock::current();
    const auto deadline = clock.deadlineAfter(options.startTimeout);
    for (;;) {
        bool fresh = false;
        const std::shared_ptr<RpcClient> client =
            connectOrStart(runtime, path, registration, options, deadline, hr, fresh);
        if (!client) return hr;
        if (fresh) {
            // A server that is alive but stuck still completes a connect while its
            // queue of waiting connections has room: the first creation on a new
            // connection is what shows it answers, so it is bounded too (by what is
            // left of the start time, and never less than a connect's bound).
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
            hr = ClientRuntime::createInstanceWithin(*client, clsid, out,
                                                     std::max(left, options.connectTimeout));
            if (hr == RPC_E_TIMEOUT) {
                dropSharedConnection(runtime, path, client);
                return CO_E_SERVER_EXEC_FAILURE;
            }
        } else {
            hr = client->createInstance(clsid, out);
        }
        // The server is ending, or went while creating: a fresh one serves instead.
        if (hr != CO_E_SERVER_STOPPING && hr != RPC_E_DISCONNECTED) return hr;
        dropSharedConnection(runtime, path, client);
        if (clock.now() >= deadline) return hr;
    }
}

void closeAllConnections() {
    ClientRuntime::instance().closeAll();
}

int watchConnectionLoss(std::function<void()> lost) {
    ClientRuntime& runtime = ClientRuntime::instance();
    std::lock_guard guard(runtime.mutex);
    const int id = runtime.nextWatcher++;
    runtime.watchers.emplace(id, std::move(lost));
    return id;
}

void unwatchConnectionLoss(int id) {
    ClientRuntime& runtime = ClientRuntime::instance();
    std::lock_guard guard(runtime.mutex);
    runtime.watchers.erase(id);
}

}  // namespace platform::rpc
