#include "program/client/ServerAccess.h"

#include <mutex>

#include "idl/ServerRegistration.h"
#include "platform/com/ErrorInfo.h"
#include "platform/rpc/RpcErrors.h"
#include "program/client/RunServerCommand.h"
#include "program/client/TTANDUMic.h"
#include "program/shell/MessageBoxStyle.h"

namespace client {

using namespace TANDUServeLib;
using platform::com::ComPtr;
using platform::com::IDispatch;

namespace {

// The program's activation: on a home where the server never ran (so it never
// registered itself), the server installed beside the program serves.
platform::rpc::ActivationOptions activationOptions(const ServerAccess::Options& options) {
    platform::rpc::ActivationOptions activation;
    activation.startTimeout = options.startTimeout;
    activation.executor = options.executor;
    activation.unregistered = [](const platform::com::Guid& clsid,
                                 platform::rpc::ClassRegistration& registration) {
        return serverBeside(clsid, registration);
    };
    return activation;
}

}  // namespace

struct ServerAccess::LossWatch {
    std::mutex mutex;
    ServerAccess* owner = nullptr;  // null once the access has gone
};

ServerAccess::ServerAccess(Options options)
    : watch_(std::make_shared<LossWatch>()), options_(std::move(options)) {
    watch_->owner = this;
    // The reader thread only hands the news on; the executor's thread decides.
    watchId_ = platform::rpc::watchConnectionLoss([watch = watch_, executor = options_.executor] {
        if (!executor) return;
        // The executor runs on the thread that owns the access, which alone ends
        // it: the owner read here stays while the handler runs (and may wait with
        // events running, so no lock is held then).
        executor([watch] {
            ServerAccess* owner = nullptr;
            {
                std::lock_guard guard(watch->mutex);
                owner = watch->owner;
            }
            if (owner != nullptr) owner->checkLost();
        });
    });
}

ServerAccess::~ServerAccess() {
    platform::rpc::unwatchConnectionLoss(watchId_);
    {
        std::lock_guard guard(watch_->mutex);
        watch_->owner = nullptr;
    }
    close();
}

void ServerAccess::setOnLost(std::function<void()> lost) {
    // The handler says it once; the calls that meet the dead server meanwhile keep quiet.
    setLostConnectionReportedElsewhere(static_cast<bool>(lost));
    onLost_ = std::move(lost);
}

bool ServerAccess::lost() const {
    return lost_;
}

void ServerAccess::checkLost() {
    if (lost_ || !started()) return;
    // Another connection of this process may have ended: only this one's counts.
    VariantBool active = platform::com::VARIANT_FALSE;
    if (locator_.get_Active(&active) != platform::rpc::RPC_E_DISCONNECTED) {
        platform::com::clearErrorInfo();
        return;
    }
    platform::com::clearErrorInfo();
    lost_ = true;
    if (onLost_) {
        // The handler may reconnect, which replaces it: it runs from a copy.
        const std::function<void()> lost = onLost_;
        lost();
    }
}

void ServerAccess::reconnect() {
    close();
    start();
    lost_ = false;
}

void ServerAccess::start() {
    const platform::rpc::ActivationOptions activation = activationOptions(options_);
    ComPtr<IDispatch> locator;
    check(platform::rpc::activateRunningOrNew(CLSID_TANDULocator, &locator, activation));
    ComPtr<IDispatch> clipBoard;
    check(platform::rpc::activateRunningOrNew(CLSID_TANDUClipBoard, &clipBoard, activation));
    locator_ = ITANDULocatorProxy(std::move(locator));
    clipBoard_ = ITANDUClipBoardProxy(std::move(clipBoard));
    TTANDUMic::setDefaultFactory([this] { return createMic(); });
}

ComPtr<IDispatch> ServerAccess::create(const platform::com::Guid& clsid) {
    if (!started()) throw ServerError(platform::rpc::RPC_E_DISCONNECTED, lostConnectionText());
    // Activation would start a new server once the connection is gone; the program's
    // objects live in the one it started with, so a lost connection stays lost.
    VariantBool active = platform::com::VARIANT_FALSE;
    check(locator_.get_Active(&active));
    const platform::rpc::ActivationOptions activation = activationOptions(options_);
    ComPtr<IDispatch> object;
    check(platform::rpc::activateRunningOrNew(clsid, &object, activation));
    return object;
}

ITANDUQ47Proxy ServerAccess::createQ47() {
    return ITANDUQ47Proxy(create(CLSID_TANDUQ47));
}

ITANDUQ45Proxy ServerAccess::createQ45() {
    return ITANDUQ45Proxy(create(CLSID_TANDUQ45));
}

ITANDUMicProxy ServerAccess::createMic() {
    return ITANDUMicProxy(create(CLSID_TANDUMic));
}

ITANDUUnitObjProxy ServerAccess::createUnit(eObjectType type) {
    if (type == ID_TANDUQ47) return createQ47();
    if (type == ID_TANDUQ45) return createQ45();
    throw ServerError(platform::com::E_INVALIDARG, QStringLiteral("Unknown unit type."));
}

void ServerAccess::close() {
    if (!started()) return;
    TTANDUMic::setDefaultFactory({});
    locator_ = ITANDULocatorProxy();
    clipBoard_ = ITANDUClipBoardProxy();
    platform::rpc::closeAllConnections();
}

QString ServerAccess::unreachableText(const ServerError& error) {
    return QStringLiteral("The device server OrvantaServe could not be reached: %1")
        .arg(error.text());
}

int ServerAccess::reportUnreachable(shell::MessageBoxPresenter& presenter,
                                    const ServerError& error) {
    presenter.showModal({unreachableText(error), QStringLiteral("Error"),
                         shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
    return 1;
}

}  // namespace client
