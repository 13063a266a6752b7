/*
 * Relays a unit's events from the server to Qt signals. bind advises a sink on the unit; each sink
 * method copies its arguments into a lambda, posts it through the link and returns S_OK at once.
 * Handlers therefore run later on the wrapper's thread, and their outcome never reaches the
 * server.
 */
#include "program/client/TTANDUUnit.h"

namespace client {
namespace {

using platform::UString;
using platform::com::HRESULT;
using platform::com::S_OK;
using namespace TANDUServeLib;

class UnitSink : public platform::com::ObjectRoot, public ITANDUSiteEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDUSiteEventsSink>;
    UnitSink(std::shared_ptr<EventLink> link, TTANDUUnit* wrapper)
        : link_(std::move(link)), wrapper_(wrapper) {}

    HRESULT QualityChanged(EQuality quality) override {
        link_->post([w = wrapper_, quality] { Q_EMIT w->QualityChanged(quality); });
        return S_OK;
    }
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        link_->post([w = wrapper_, ordinal] { Q_EMIT w->DataChanged(ordinal); });
        return S_OK;
    }
    HRESULT AsyncFinish(VariantBool success, const UString& message) override {
        // Success is tested against VARIANT_FALSE rather than VARIANT_TRUE, so a nonzero value
        // such as 1 also counts as true, although VARIANT_TRUE is -1.
        link_->post(
            [w = wrapper_, ok = success != platform::com::VARIANT_FALSE,
             text = QString::fromStdU16String(message)] { Q_EMIT w->AsyncFinish(ok, text); });
        return S_OK;
    }
    HRESULT AsyncError(std::int32_t number, const UString& message) override {
        link_->post([w = wrapper_, number, text = QString::fromStdU16String(message)] {
            Q_EMIT w->AsyncError(number, text);
        });
        return S_OK;
    }
    HRESULT AsyncRequestUserPassword() override {
        link_->post([w = wrapper_] { Q_EMIT w->AsyncRequestUserPassword(); });
        return S_OK;
    }
    HRESULT AsyncSysResult(std::int16_t check, VariantBool pass, const UString& message) override {
        link_->post([w = wrapper_, check, ok = pass != platform::com::VARIANT_FALSE,
                     text = QString::fromStdU16String(message)] {
            Q_EMIT w->AsyncSysResult(check, ok, text);
        });
        return S_OK;
    }

  private:
    std::shared_ptr<EventLink> link_;
    TTANDUUnit* wrapper_;
};

}  // namespace

TTANDUUnit::TTANDUUnit(QObject* parent) : TTANDUEventWrapper(DIID_ITANDUSiteEvents, parent) {}

void TTANDUUnit::bind(const ITANDUUnitObjProxy& unit) {
    // bindSink unbinds before it advises, so events of the previous unit still in the queue are
    // dropped, and a refusal by the new unit leaves the wrapper unbound.
    bindSink<UnitSink>(unit.dispatchPtr(), this);
}

}  // namespace client
