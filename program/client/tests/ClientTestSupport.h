/*
 * Test doubles for client code that would otherwise need a screen or a server process. The
 * presenter keeps the requests it is given, so a test can read the text, caption and style of a
 * box afterwards. The fake object refuses calls and serves purely as a source of events, which the
 * test raises on its connection points. Events that were posted rather than delivered directly
 * wait until the test calls deliverPosted or pumps messages.
 */
#pragma once

#include <QCoreApplication>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/ObjectRoot.h"
#include "program/shell/MessageBoxPresenter.h"

namespace client::testing {

// Records every box and answers OK.
class RecordingPresenter final : public shell::MessageBoxPresenter {
  public:
    // Both show methods return at once, so no box is ever open.
    bool boxVisible() const override { return false; }
    int showModal(const shell::MessageBoxRequest& request) override {
        boxes.push_back(request);
        return 1;
    }
    void showModeless(const shell::MessageBoxRequest& request) override {
        boxes.push_back(request);
    }
    // Modal and modeless requests share this list in the order they came, so it does not tell
    // which of the two calls was made.
    std::vector<shell::MessageBoxRequest> boxes;
};

// A server object in this process with the block and the unit event interfaces;
// events are raised on whatever thread calls fire*.
class FakeServerObject : public platform::com::ObjectRoot,
                         public platform::com::IDispatch,
                         public platform::com::ConnectionPointContainerImpl<FakeServerObject> {
  public:
    using Interfaces = platform::com::InterfaceList<platform::com::IDispatch,
                                                    platform::com::IConnectionPointContainer>;

    // Answers every call with E_NOTIMPL, so code under test that reads or sets a property on this
    // object sees a failure.
    platform::com::HRESULT Invoke(platform::com::DispId, platform::com::InvokeKind,
                                  std::span<platform::com::Variant>,
                                  platform::com::Variant*) override {
        return platform::com::E_NOTIMPL;
    }
    // Hands out the addresses of the two members. They belong to the object and are valid only as
    // long as it lives.
    auto connectionPoints() { return std::array{&blockEvents, &siteEvents}; }

    // Both points take this object as their source and share its lock. The bases are constructed
    // before these members, so both are ready for use here.
    platform::com::ConnectionPoint blockEvents{static_cast<platform::com::IDispatch&>(*this),
                                               objectLock(),
                                               TANDUServeLib::DIID_ITANDUBaseObjEvents};
    platform::com::ConnectionPoint siteEvents{static_cast<platform::com::IDispatch&>(*this),
                                              objectLock(), TANDUServeLib::DIID_ITANDUSiteEvents};

    // Returns the object as a plain IDispatch, the form in which client code holds a server
    // object; of leads back to the members that raise events.
    static platform::com::ComPtr<platform::com::IDispatch> make() {
        platform::com::ComPtr<platform::com::ComObject<FakeServerObject>> object;
        platform::com::ComObject<FakeServerObject>::create(&object);
        return platform::com::ComPtr<platform::com::IDispatch>(
            static_cast<platform::com::IDispatch*>(object.get()));
    }
    // The cast is unchecked, so the pointer must have come from make; any other IDispatch would
    // give undefined behaviour.
    static FakeServerObject& of(const platform::com::ComPtr<platform::com::IDispatch>& object) {
        return *static_cast<FakeServerObject*>(object.get());
    }
};

// Runs every event posted to this thread so far.
inline void deliverPosted() {
    // Works without a running event loop. The second pass picks up what is still queued when the
    // first returns, such as events posted by the handlers it ran.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

}  // namespace client::testing
