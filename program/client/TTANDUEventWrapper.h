#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/IConnectionPoint.h"
#include "platform/com/IDispatch.h"
#include "platform/com/ObjectRoot.h"

namespace client {

class TTANDUEventWrapper;

// What a wrapper's sink holds of its wrapper: cut by unbind, so a sink the server
// still calls reaches nobody.
class EventLink {
  public:
    explicit EventLink(TTANDUEventWrapper* owner) : owner_(owner) {}
    // Any thread: queues `event` to run on the wrapper's thread.
    void post(std::function<void()> event);
    void cut();

  private:
    std::mutex mutex_;
    TTANDUEventWrapper* owner_;
};

// The base of the program's wrapper components: one server object and one event
// interface. bind advises a sink on the object; every event the sink receives is
// queued to the wrapper's thread (the GUI thread) and becomes a signal there, never
// inside the call that raised it. An event still queued when the wrapper is unbound,
// bound to another object or destroyed is dropped. Used on the GUI thread.
class TTANDUEventWrapper : public QObject {
    Q_OBJECT

  public:
    ~TTANDUEventWrapper() override;

    bool isBound() const { return static_cast<bool>(object_); }
    // Unadvises (a server that has gone is not asked) and forgets the object.
    void unbind();

  protected:
    explicit TTANDUEventWrapper(const platform::com::Guid& eventIid, QObject* parent);

    // Unbinds, then advises a new sink of class Sink (constructed from the link and
    // `args`) on `object`. Throws ServerError when the object refuses.
    template <class Sink, class... Args>
    void bindSink(const platform::com::ComPtr<platform::com::IDispatch>& object, Args... args);

    const platform::com::ComPtr<platform::com::IDispatch>& boundObject() const { return object_; }

  private:
    friend class EventLink;
    void advise(const platform::com::ComPtr<platform::com::IDispatch>& object,
                platform::com::IUnknown* sink, std::shared_ptr<EventLink> link);
    void queueEvent(std::function<void()> event);

    platform::com::Guid eventIid_;
    platform::com::ComPtr<platform::com::IDispatch> object_;
    platform::com::ComPtr<platform::com::IConnectionPoint> point_;
    platform::com::ComPtr<platform::com::IUnknown> sink_;
    std::shared_ptr<EventLink> link_;
    std::uint32_t cookie_ = 0;
    // Raised by every unbind; an event queued under an older value is dropped.
    std::atomic<std::uint64_t> binding_{0};
};

}  // namespace client

#include "program/client/TTANDUEventWrapperImpl.h"
