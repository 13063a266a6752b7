#include "program/client/TTANDUEventWrapper.h"

#include <QMetaObject>

#include "platform/com/ErrorInfo.h"
#include "platform/com/IConnectionPointContainer.h"
#include "program/client/RunServerCommand.h"
#include "program/shell/TANDUMessages.h"

namespace client {

void EventLink::post(std::function<void()> event) {
    std::lock_guard lock(mutex_);
    if (owner_) owner_->queueEvent(std::move(event));
}

void EventLink::cut() {
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
}

TTANDUEventWrapper::TTANDUEventWrapper(const platform::com::Guid& eventIid, QObject* parent)
    : QObject(parent), eventIid_(eventIid) {}

TTANDUEventWrapper::~TTANDUEventWrapper() {
    unbind();
}

void TTANDUEventWrapper::advise(const platform::com::ComPtr<platform::com::IDispatch>& object,
                                platform::com::IUnknown* sink, std::shared_ptr<EventLink> link) {
    if (!object) throw ServerError(platform::com::E_POINTER, QStringLiteral("No object to bind."));
    platform::com::ComPtr<platform::com::IConnectionPointContainer> container;
    check(object.as(&container));
    platform::com::ComPtr<platform::com::IConnectionPoint> point;
    check(container->FindConnectionPoint(eventIid_, &point));
    std::uint32_t cookie = 0;
    // The link is in place before the advise: the first event may come at once.
    link_ = link;
    const platform::com::HRESULT result = point->Advise(sink, &cookie);
    if (platform::com::failed(result)) {
        link->cut();
        link_.reset();
        throw ServerError::fromResult(result);
    }
    object_ = object;
    point_ = std::move(point);
    sink_ = sink;
    cookie_ = cookie;
}

void TTANDUEventWrapper::unbind() {
    // Cut first: a sink posting now either holds the link (and queues under the old
    // binding, dropped by the raise below) or finds it cut.
    if (link_) link_->cut();
    link_.reset();
    binding_.fetch_add(1, std::memory_order_acq_rel);
    if (point_) {
        // A lost connection fails the unadvise at once; the sink is gone either way.
        point_->Unadvise(cookie_);
        platform::com::clearErrorInfo();
    }
    point_.reset();
    sink_.reset();
    object_.reset();
    cookie_ = 0;
}

void TTANDUEventWrapper::queueEvent(std::function<void()> event) {
    const std::uint64_t binding = binding_.load(std::memory_order_acquire);
    QMetaObject::invokeMethod(
        this,
        [this, binding, event = std::move(event)] {
            if (binding != binding_.load(std::memory_order_acquire)) return;
            // A handler's refusal is shown, never thrown into the event loop.
            runServerCommand(shell::messagePresenter(), event);
        },
        Qt::QueuedConnection);
}

}  // namespace client
