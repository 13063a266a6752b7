/*
 * Listens on an IPv4 address and runs one accept thread, which wraps each connection in a network
 * SimSession. The list of sessions is shared with callers on other threads under mutex_.
 * Destroying a session can join its thread, so sessions are moved out of the list under the lock
 * and released after it.
 */
#include "sim/unit/SimTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

SimTcpServer::SimTcpServer(SimUnit& unit) : unit_(unit) {}

SimTcpServer::~SimTcpServer() {
    stop();
}

bool SimTcpServer::start(const std::string& address, std::uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Takes a numeric address, not a host name, and rejects a bad one before any socket exists.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return false;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof local;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Read back from the socket, so a request for port 0 yields the port the system chose.
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
}

void SimTcpServer::stop() {
    waker_.wake();
    // The thread must be gone before the socket closes, as it polls it, and before the list is
    // taken, as it could still add a session.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    std::list<std::shared_ptr<SimSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        sessions.swap(sessions_);
    }
    sessions.clear();
}

void SimTcpServer::run() {
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
        // The one-second limit lets reap() release ended sessions even when nobody connects. An
        // interrupted poll carries on with revents still zero.
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        reap();
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto session = std::make_shared<SimSession>(unit_, fd, SimSession::Kind::kNetwork);
        // Listed before it answers anyone, so a dropAll after a login reaches it.
        std::lock_guard lock(mutex_);
        session->start();
        sessions_.push_back(std::move(session));
    }
}

void SimTcpServer::reap() {
    // Declared outside the lock's scope, so the ended sessions are destroyed after mutex_ is free.
    std::list<std::shared_ptr<SimSession>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if ((*it)->finished()) {
                done.push_back(std::move(*it));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

std::size_t SimTcpServer::sessionCount() {
    std::lock_guard lock(mutex_);
    std::size_t open = 0;
    // Sessions that have ended but await reap() are left out.
    for (const auto& session : sessions_) open += session->finished() ? 0 : 1;
    return open;
}

// Unlike stop(), this leaves the accept thread running, so clients can connect again at once.
void SimTcpServer::dropAll() {
    std::list<std::shared_ptr<SimSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        sessions.swap(sessions_);
    }
    sessions.clear();
}

}  // namespace sim
