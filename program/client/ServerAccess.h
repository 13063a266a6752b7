#pragma once

#include <QString>
#include <chrono>

#include "idl/TANDUServeLibProxy.h"
#include "platform/rpc/RpcClient.h"
#include "program/client/ServerError.h"
#include "program/shell/MessageBoxPresenter.h"

namespace client {

// The program's way to the device server: the shared locator and clipboard, activated
// "running or new", and the objects the program creates. Every failure is a
// ServerError; once the connection is lost every call fails at once with the lost-
// connection text, and no new server is started behind the program's back.
class ServerAccess {
  public:
    struct Options {
        // Where event calls run: the QtExecutor of the program.
        platform::rpc::Executor executor;
        // Bound on starting the server and waiting for it.
        std::chrono::milliseconds startTimeout{10000};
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

    // The box of a program whose server cannot be reached: names the server and the
    // reason; returns the program's exit code (non-zero).
    static int reportUnreachable(shell::MessageBoxPresenter& presenter, const ServerError& error);
    static QString unreachableText(const ServerError& error);

  private:
    platform::com::ComPtr<platform::com::IDispatch> create(const platform::com::Guid& clsid);

    Options options_;
    TANDUServeLib::ITANDULocatorProxy locator_;
    TANDUServeLib::ITANDUClipBoardProxy clipBoard_;
};

}  // namespace client
