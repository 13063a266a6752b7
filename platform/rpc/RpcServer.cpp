/*
 * One acceptor thread sleeps in poll on three descriptors: the listening socket, an eventfd that
 * passes on stop requests and an eventfd that says a reader has ended. An accepted client gets a
 * Channel and a reader thread of its own, and calls the reader leaves aside go to the shared
 * CallPool. mutex_ guards the connection list and the run state, and threads are joined outside
 * it. Ending goes in a fixed order: the acceptor first, then the channels and their readers, then
 * the pool, and the two eventfds last.
 */
#include "platform/rpc/RpcServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/com/ClassTable.h"
#include "platform/rpc/CallPool.h"
#include "platform/rpc/Channel.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"

namespace platform::rpc {

class RpcServer::Impl {
  public:
    Impl(const com::Guid& appId, RpcServerOptions options)
        : appId_(appId), options_(std::move(options)) {}

    struct Connection {
        std::shared_ptr<Channel> channel;
        std::thread reader;
        std::atomic<bool> finished{false};
    };

    com::HRESULT start();
    void stopListening();
    void stop();
    void acceptLoop();
    // False when the system has no descriptor left for the connection.
    bool accept();
    // Joins the readers of connections that have ended.
    void reap();
    void log(const std::string& line) const;

    const com::Guid appId_;
    RpcServerOptions options_;
    com::ClassTable classes_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable doorClosed_;
    std::filesystem::path path_;
    std::unique_ptr<CallPool> pool_;
    ListeningSocket listen_;
    bool closeDoor_ = false;  // stopListening() asks the acceptor to close the socket
    int wakeFd_ = -1;
    int reapFd_ = -1;  // a reader has ended
    std::thread acceptor_;
    std::list<Connection> connections_;
    bool running_ = false;
    bool refusing_ = false;  // the cap was hit: logged once until a place frees
};

// start() and accept() call this with mutex_ held, so the callback must not call a member that
// takes it, such as running() or connectionCount().
void RpcServer::Impl::log(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        std::fprintf(stderr, "rpc: %s\n", line.c_str());
    }
}

com::HRESULT RpcServer::Impl::start() {
    std::lock_guard guard(mutex_);
    if (running_) return com::S_OK;
    try {
        path_ = options_.socketPath.empty() ? socketPathForAppId(appId_) : options_.socketPath;
    } catch (const std::runtime_error& e) {
        log(e.what());
        return RPC_E_SOCKET;
    }
    listen_ = listenUnixSocket(path_, options_.probeTimeout);
    if (listen_.fd < 0) {
        // EAGAIN means the lock file beside the socket stayed held for the whole probeTimeout,
        // which counts as another server at work there.
        if (errno == EADDRINUSE || errno == EAGAIN) return RPC_E_SERVER_RUNNING;
        log("cannot listen on " + path_.string() + ": " + std::strerror(errno));
        return RPC_E_SOCKET;
    }
    auto pool = std::make_unique<CallPool>(options_.callThreads);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    reapFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool started = pool->threadCount() > 0 && wakeFd_ >= 0 && reapFd_ >= 0;
    if (started) {
        try {
            // The acceptor is started last, so a failure leaves no such thread to join. It blocks
            // on mutex_ until start() returns, and so finds running_ already true.
            acceptor_ = std::thread([this] { acceptLoop(); });
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        log("no thread or descriptor to serve clients with");
        pool.reset();
        closeListeningSocket(listen_, path_);
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (reapFd_ >= 0) ::close(reapFd_);
        wakeFd_ = reapFd_ = -1;
        return com::E_OUTOFMEMORY;
    }
    pool_ = std::move(pool);
    closeDoor_ = false;
    stopping_.store(false, std::memory_order_release);
    running_ = true;
    return com::S_OK;
}

void RpcServer::Impl::acceptLoop() {
    // Out of descriptors, a waiting connection cannot be taken; listening pauses a
    // little instead of the loop spinning on it (a closed connection frees one).
    constexpr int kDescriptorPauseMs = 100;
    bool paused = false;
    for (;;) {
        int listenFd = -1;
        {
            std::lock_guard guard(mutex_);
            // While the loop runs only this thread closes the socket, so the descriptor is never
            // closed under a poll that uses it.
            if (closeDoor_ && listen_.fd >= 0) {
                closeListeningSocket(listen_, path_);
                doorClosed_.notify_all();
            }
            listenFd = listen_.fd;
        }
        // poll passes over a negative descriptor, so after the socket is closed the loop still
        // serves the two eventfds. During a pause the socket asks for no events, yet a wake-up or
        // an ended reader still gets through at once.
        pollfd fds[3] = {{listenFd, static_cast<short>(paused ? 0 : POLLIN), 0},
                         {wakeFd_, POLLIN, 0},
                         {reapFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 3, paused ? kDescriptorPauseMs : -1);
        paused = false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            // Reading sets the eventfd back to zero; otherwise the next poll would return at once,
            // again and again. running_ tells stop() from stopListening(): for the latter the loop
            // goes round and closes the socket at its top.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
            std::lock_guard guard(mutex_);
            if (!running_) return;
        }
        if (listenFd >= 0 && (fds[0].revents & POLLIN)) paused = !accept();
        if (fds[2].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(reapFd_, &count, sizeof count);
        }
        reap();
    }
}

bool RpcServer::Impl::accept() {
    const int fd = ::accept4(listen_.fd, nullptr, nullptr, SOCK_CLOEXEC);
    // False only for want of descriptors or memory. Other failures, such as a client that gave up
    // while waiting, concern that one connection, and the loop polls again without a pause.
    if (fd < 0) return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
    ucred peer{};
    socklen_t size = sizeof peer;
    // Only processes of the server's own user may use its objects.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return true;
    }
    std::lock_guard guard(mutex_);
    std::size_t open = 0;
    for (const auto& connection : connections_) {
        open += connection.finished.load(std::memory_order_acquire) ? 0 : 1;
    }
    if (open >= options_.maxConnections) {
        if (!refusing_) {
            log("connection refused: " + std::to_string(open) +
                " connections are open, the most this server takes");
        }
        refusing_ = true;
        ::close(fd);
        return true;
    }
    refusing_ = false;
    ServerContext context{&classes_, pool_.get(), options_.eventAckTimeout, options_.clock,
                          &stopping_};
    // A list, because the reader keeps a reference to its entry: neither later additions nor the
    // splice in reap() move it in memory.
    Connection& connection = connections_.emplace_back();
    connection.channel = std::make_shared<Channel>(fd, context);
    if (!connection.channel->usable()) {
        log("connection refused: no descriptor left for it");
        connections_.pop_back();
        return true;
    }
    try {
        connection.reader = std::thread([this, &connection] {
            connection.channel->readLoop();
            // Set before the write to reapFd_, so that the acceptor, once woken, finds the flag
            // set and reap() takes the entry.
            connection.finished.store(true, std::memory_order_release);
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(reapFd_, &one, sizeof one);
        });
    } catch (const std::system_error& e) {
        // No thread for this client: it alone is refused, everyone else goes on.
        log(std::string("connection refused: no thread for it (") + e.what() + ")");
        connections_.pop_back();  // closes its socket
    }
    return true;
}

// Moves the ended entries to a local list under the lock, then joins and destroys them without it,
// so other members are not held up. A join here is short: the reader has only its write to reapFd_
// left.
void RpcServer::Impl::reap() {
    std::list<Connection> ended;
    {
        std::lock_guard guard(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (it->finished.load(std::memory_order_acquire))
                ended.splice(ended.end(), connections_, it);
            it = next;
        }
    }
    for (auto& connection : ended) connection.reader.join();
}

void RpcServer::Impl::stopListening() {
    std::unique_lock lock(mutex_);
    stopping_.store(true, std::memory_order_release);
    if (!running_ || listen_.fd < 0) return;
    // The wait below gives up mutex_ while it sleeps, which the acceptor needs to close the
    // socket. A stop() running at the same time ends the wait too, through running_.
    closeDoor_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    // The acceptor closes it between two polls; it is never stuck for long.
    doorClosed_.wait(lock, [&] { return listen_.fd < 0 || !running_; });
}

void RpcServer::Impl::stop() {
    std::thread acceptor;
    std::unique_ptr<CallPool> pool;
    std::list<Connection> connections;
    {
        std::lock_guard guard(mutex_);
        if (!running_) return;
        running_ = false;
        stopping_.store(true, std::memory_order_release);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        acceptor = std::move(acceptor_);
    }
    // Joined without mutex_, which the acceptor takes on its way out. After this no connection can
    // be added, so the list taken below is complete.
    acceptor.join();
    {
        std::lock_guard guard(mutex_);
        closeListeningSocket(listen_, path_);
        doorClosed_.notify_all();
        connections.swap(connections_);
        pool = std::move(pool_);
    }
    // All channels are closed before the first join, so the readers wind down side by side instead
    // of one after another.
    for (auto& connection : connections) connection.channel->close();
    for (auto& connection : connections) connection.reader.join();
    connections.clear();
    // The pool goes after the readers, since their channels were given a plain pointer to it.
    pool->stop();
    // Readers write to reapFd_ as they end, so it is closed only after their joins.
    std::lock_guard guard(mutex_);
    ::close(wakeFd_);
    ::close(reapFd_);
    wakeFd_ = reapFd_ = -1;
}

RpcServer::RpcServer(const com::Guid& appId, RpcServerOptions options)
    : impl_(std::make_unique<Impl>(appId, std::move(options))) {}

RpcServer::~RpcServer() {
    stop();
}

com::HRESULT RpcServer::registerClassObject(const com::Guid& clsid,
                                            com::ComPtr<com::IClassFactory> factory) {
    return impl_->classes_.registerClassObject(clsid, std::move(factory));
}

com::HRESULT RpcServer::revokeClassObject(const com::Guid& clsid) {
    return impl_->classes_.revokeClassObject(clsid);
}

void RpcServer::revokeAll() {
    impl_->classes_.revokeAll();
}

com::HRESULT RpcServer::start() {
    return impl_->start();
}

void RpcServer::stopListening() {
    impl_->stopListening();
}

void RpcServer::stop() {
    impl_->stop();
}

bool RpcServer::running() const {
    std::lock_guard guard(impl_->mutex_);
    return impl_->running_;
}

const std::filesystem::path& RpcServer::socketPath() const {
    std::lock_guard guard(impl_->mutex_);
    return impl_->path_;
}

std::size_t RpcServer::connectionCount() const {
    std::lock_guard guard(impl_->mutex_);
    std::size_t count = 0;
    for (const auto& connection : impl_->connections_) {
        count += connection.finished.load(std::memory_order_acquire) ? 0 : 1;
    }
    return count;
}

}  // namespace platform::rpc
