#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "idl/TANDUServeLibProxy.h"
#include "platform/rpc/RpcClient.h"
#include "program/client/ServerError.h"
#include "program/shell/MessageBoxPresenter.h"

namespace client {

// The program's way to the device server: the shared locator and clipboard, activated
// "running or new", and the objects the program creates. Every failure is a
// ServerError; once the connection is lost every call fails at once with the lost-
// connection text, and no new server is started behind the program's back: the
// program hears of the loss (setOnLost) and asks for a fresh server (reconnect).
class ServerAccess {
  public:
    struct Options {
        // Where event calls run: the QtExecutor of the program.
        platform::rpc::Executor executor;
        // Bound on starting the server and waiting for it.
        std::chrono::milliseconds startTimeout = platform::rpc::ActivationOptions::kStartTimeout;
    };

    explicit ServerAccess(Options options);
    ~ServerAccess();  // close()
    ServerAccess(const ServerAccess&) = delete;
    ServerAccess& operator=(const ServerAccess&) = delete;

    // Connects to the running server or starts it, and takes its locator and
    // clipboard; installs the free-standing microphone factory of TTANDUMic.
    void start();
    bool started() const { return static_cast<bool>(locator_); }

    const TANDUServeLib::ITANDULocatorProxy& locator() const { return locator_; }
    const TANDUServeLib::ITANDUClipBoardProxy& clipBoard() const { return clipBoard_; }

    // New, unconnected objects of the server.
    TANDUServeLib::ITANDUQ47Proxy createQ47();
    TANDUServeLib::ITANDUQ45Proxy createQ45();
    TANDUServeLib::ITANDUMicProxy createMic();
    // A unit of object type 2 (Q47) or 13 (Q45).
    TANDUServeLib::ITANDUUnitObjProxy createUnit(TANDUServeLib::eObjectType type);

    // Drops the objects and the connection to the server.
    void close();

    // Called through the executor once the connection to the server ends by itself
    // (the server ended or was killed); the objects it gave are dead from then on.
    void setOnLost(std::function<void()> lost);
    // Whether the connection was lost and no reconnect has succeeded since.
    bool lost() const;
    // Drops the dead connection and connects to the server again, starting a fresh
    // one; the locator and the clipboard are new then. Throws ServerError.
    void reconnect();

    // The box of a program whose server cannot be reached: names the server and the
    // reason; returns the program's exit code (non-zero).
    static int reportUnreachable(shell::MessageBoxPresenter& presenter, const ServerError& error);
    static QString unreachableText(const ServerError& error);

  private:
    platform::com::ComPtr<platform::com::IDispatch> create(const platform::com::Guid& clsid);
    // On the executor's thread: whether the locator's connection has really gone.
    void checkLost();

    // What the connection's reader thread reaches; it may outlive this object.
    struct LossWatch;
    std::shared_ptr<LossWatch> watch_;
    int watchId_ = 0;
    bool lost_ = false;
    std::function<void()> onLost_;
    Options options_;
    TANDUServeLib::ITANDULocatorProxy locator_;
    TANDUServeLib::ITANDUClipBoardProxy clipBoard_;
};

}  // namespace client
