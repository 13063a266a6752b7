#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/instance/InstanceLock.h"

class QLocalServer;

namespace shell {

// Keeps the program to one instance per user: the first start holds a lock file and
// listens on a local socket beside it; a later start finds the lock held, hands the
// first one its message ("activate") through the socket and ends. The socket lies
// in the private runtime folder, so only the user's own processes reach it.
class SingleInstance {
  public:
    enum class Result {
        First,   // this process holds the lock and listens
        Second,  // another process holds the lock
        Failed,  // no lock could be taken (errorText says why)
    };
    using MessageHandler = std::function<void(const QString& message)>;

    static constexpr char kActivate[] = "activate";

    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Result start();
    // Second: sends `message` to the first instance, trying for up to 3 seconds of
    // the clock while the first one sets up its socket. True once it was sent.
    bool handOff(const QString& message = QString::fromLatin1(kActivate));
    // First: called on the user-interface thread for each message that arrives.
    void setMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

    const QString& errorText() const { return error_; }
    QString socketPath() const;

  private:
    void acceptConnections();

    QString name_;
    platform::InstanceLock lock_;
    std::unique_ptr<QLocalServer> server_;
    MessageHandler handler_;
    QString error_;
};

}  // namespace shell
