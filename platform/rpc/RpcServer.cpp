#include "platform/rpc/RpcServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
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
    void stop();
    void acceptLoop();
    // False when the system has no descriptor left for the connection.
    bool accept();
    // Joins the readers of connections that have ended.
    void reap();

    const com::Guid appId_;
    RpcServerOptions options_;
    com::ClassTable classes_;

    mutable std::mutex mutex_;  // guards everything below
    std::filesystem::path path_;
    std::unique_ptr<CallPool> pool_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int reapFd_ = -1;  // a reader has ended
    std::thread acceptor_;
    std::list<Connection> connections_;
    bool running_ = false;
};

com::HRESULT RpcServer::Impl::start() {
    std::lock_guard guard(mutex_);
    if (running_) return com::S_OK;
    try {
        path_ = options_.socketPath.empty() ? socketPathForAppId(appId_) : options_.socketPath;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "rpc: %s\n", e.what());
        return RPC_E_SOCKET;
    }
    listenFd_ = listenUnixSocket(path_);
    if (listenFd_ < 0) {
        if (errno == EADDRINUSE) return RPC_E_SERVER_RUNNING;
        std::fprintf(stderr, "rpc: cannot listen on %s: %s\n", path_.c_str(), std::strerror(errno));
        return RPC_E_SOCKET;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    reapFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pool_ = std::make_unique<CallPool>(options_.callThreads);
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return com::S_OK;
}

void RpcServer::Impl::acceptLoop() {
    // Out of descriptors, a waiting connection cannot be taken; listening pauses a
    // little instead of the loop spinning on it (a closed connection frees one).
    constexpr int kDescriptorPauseMs = 100;
    bool paused = false;
    for (;;) {
        pollfd fds[3] = {{listenFd_, static_cast<short>(paused ? 0 : POLLIN), 0},
                         {wakeFd_, POLLIN, 0},
                         {reapFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 3, paused ? kDescriptorPauseMs : -1);
        paused = false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) paused = !accept();
        if (fds[2].revents & POLLIN) {
            std::uint64_t count = 0;
            if (::read(reapFd_, &count, sizeof count) < 0) {
            }
        }
        reap();
    }
}

bool RpcServer::Impl::accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
    ucred peer{};
    socklen_t size = sizeof peer;
    // Only processes of the server's own user may use its objects.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return true;
    }
    std::lock_guard guard(mutex_);
    ServerContext context{&classes_, pool_.get(), options_.eventAckTimeout};
    Connection& connection = connections_.emplace_back();
    connection.channel = std::make_shared<Channel>(fd, context);
    connection.reader = std::thread([this, &connection] {
        connection.channel->readLoop();
        connection.finished.store(true, std::memory_order_release);
        const std::uint64_t one = 1;
        if (::write(reapFd_, &one, sizeof one) < 0) {
        }
    });
    return true;
}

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

void RpcServer::Impl::stop() {
    std::thread acceptor;
    std::unique_ptr<CallPool> pool;
    std::list<Connection> connections;
    {
        std::lock_guard guard(mutex_);
        if (!running_) return;
        running_ = false;
        const std::uint64_t one = 1;
        if (::write(wakeFd_, &one, sizeof one) < 0) {
        }
        acceptor = std::move(acceptor_);
    }
    acceptor.join();
    {
        std::lock_guard guard(mutex_);
        connections.swap(connections_);
        pool = std::move(pool_);
    }
    for (auto& connection : connections) connection.channel->close();
    for (auto& connection : connections) connection.reader.join();
    connections.clear();
    pool->stop();
    std::lock_guard guard(mutex_);
    ::close(listenFd_);
    ::close(wakeFd_);
    ::close(reapFd_);
    listenFd_ = wakeFd_ = reapFd_ = -1;
    ::unlink(path_.c_str());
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
