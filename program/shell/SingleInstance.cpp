/*
 * Decides by a lock whether this start is the first under its name, and carries a line of text
 * from a later start to the first. The lock's holder listens on a local socket named after the
 * same name and gives each non-blank line it reads to handler_. A start that gets Second can reach
 * that socket through handOff. Receiving runs on Qt signals, so the first instance hears nothing
 * until its event loop turns.
 */
#include "program/shell/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <chrono>

#include "platform/clock/Clock.h"
#include "program/shell/EventWait.h"

namespace shell {
namespace {

// One budget for connecting, retrying and sending together, not for each attempt.
constexpr auto kHandOffTime = std::chrono::seconds(3);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// A message is one short line; a peer sending more is not one of ours.
constexpr qint64 kLongestMessage = 256;

}  // namespace

SingleInstance::SingleInstance(const QString& name) : name_(name), lock_(name.toStdString()) {}

// The server goes before the lock: closing it removes the socket file, and with the lock already
// free that could be the file of a successor that had just begun to listen.
SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    server_.reset();
    lock_.release();
}

QString SingleInstance::socketPath() const {
    try {
        return QString::fromStdString(
            (platform::InstanceLock::runtimeFolder() / (name_.toStdString() + ".socket")).string());
    } catch (const std::exception&) {
        // An empty path makes handOff give up at once.
        return QString();
    }
}

SingleInstance::Result SingleInstance::start() {
    switch (lock_.tryAcquire()) {
        case platform::InstanceLock::Result::kHeldElsewhere:
            return Result::Second;
        case platform::InstanceLock::Result::kFailed:
            error_ = QString::fromStdString(lock_.errorText());
            return Result::Failed;
        case platform::InstanceLock::Result::kAcquired:
            break;
    }
    const QString path = socketPath();
    // Holding the lock, a socket file left there is one a crashed run left behind.
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    // Has to be set before listen, which applies it to the socket: only the same user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        // Still the only instance; a second start just cannot reach this one.
        error_ = QStringLiteral("cannot listen on %1: %2").arg(path, server_->errorString());
        server_.reset();
        return Result::First;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { acceptConnections(); });
    return Result::First;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Accepted sockets are children of the server, so those still open when server_ is reset
        // go with it, and their lambdas do not outlive this object.
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QString message = QString::fromUtf8(socket->readLine()).trimmed();
                if (handler_ && !message.isEmpty()) handler_(message);
            }
            // Complete lines are gone by now, so this counts an unfinished one: 256 bytes still
            // wait for their newline, 257 end the connection.
            if (socket->bytesAvailable() > kLongestMessage) socket->abort();
        });
    }
}

bool SingleInstance::handOff(const QString& message) {
    const QString path = socketPath();
    if (path.isEmpty()) return false;
    platform::Clock& clock = platform::Clock::current();
    const auto deadline = clock.deadlineAfter(kHandOffTime);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(path);
        // A refused attempt ends the wait too, by falling back to UnconnectedState.
        WaitWithMessagesUntil(deadline, [&] {
            return socket.state() == QLocalSocket::ConnectedState ||
                   socket.state() == QLocalSocket::UnconnectedState;
        });
        if (socket.state() == QLocalSocket::ConnectedState) break;
        socket.abort();
        if (clock.now() >= deadline) return false;
        // The first instance may hold the lock but not listen yet.
        WaitWithMessagesUntil(std::min(deadline, clock.now() + kRetryPause));
    }
    // The newline is what lets the receiver's canReadLine succeed; a message with one inside
    // arrives as two.
    socket.write((message + u'\n').toUtf8());
    WaitWithMessagesUntil(deadline, [&] {
        socket.flush();
        return socket.bytesToWrite() == 0 || socket.state() != QLocalSocket::ConnectedState;
    });
    // True means the bytes left this socket's buffer, not that the handler has run.
    const bool sent = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
}

}  // namespace shell
