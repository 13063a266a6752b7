/*
 * Relays locator events from the server as Qt signals: bind advises a sink, whose methods copy
 * their arguments, post the emit through the link and return S_OK without waiting for a handler.
 */
#include "program/client/TTANDULocator.h"

namespace client {
namespace {

using platform::com::HRESULT;
using platform::com::S_OK;
using namespace TANDUServeLib;

class LocatorSink : public platform::com::ObjectRoot, public ITANDULocatorEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDULocatorEventsSink>;
    LocatorSink(std::shared_ptr<EventLink> link, TTANDULocator* wrapper)
        : link_(std::move(link)), wrapper_(wrapper) {}

    HRESULT ConnectionsChanged() override {
        link_->post([w = wrapper_] { Q_EMIT w->ConnectionsChanged(); });
        return S_OK;
    }
    HRESULT AsyncFoundNetworkUnit(const platform::UString& address, eObjectType type) override {
        // The lambda owns a converted copy of the address, because the signal is emitted after
        // this call has returned and the reference may no longer be valid.
        link_->post([w = wrapper_, text = QString::fromStdU16String(address), type] {
            Q_EMIT w->AsyncFoundNetworkUnit(text, type);
        });
        return S_OK;
    }

  private:
    std::shared_ptr<EventLink> link_;
    TTANDULocator* wrapper_;
};

}  // namespace

TTANDULocator::TTANDULocator(QObject* parent)
    : TTANDUEventWrapper(DIID_ITANDULocatorEvents, parent) {}

void TTANDULocator::bind(const ITANDULocatorProxy& locator) {
    bindSink<LocatorSink>(locator.dispatchPtr(), this);
}

}  // namespace client
