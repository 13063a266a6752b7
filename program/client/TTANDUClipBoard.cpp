/*
 * Turns the server's clipboard-change call into a Qt signal: bind advises a sink on the object,
 * and the sink posts through its link so that the signal is emitted later on the wrapper's thread.
 */
#include "program/client/TTANDUClipBoard.h"

namespace client {
namespace {

using platform::com::HRESULT;
using platform::com::S_OK;
using namespace TANDUServeLib;

class ClipBoardSink : public platform::com::ObjectRoot, public ITANDUClipBoardEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDUClipBoardEventsSink>;
    ClipBoardSink(std::shared_ptr<EventLink> link, TTANDUClipBoard* wrapper)
        : link_(std::move(link)), wrapper_(wrapper) {}

    HRESULT ClipboardChanged() override {
        // Captures the wrapper rather than this, so a queued event does not need the sink to be
        // alive.
        link_->post([w = wrapper_] { Q_EMIT w->ClipboardChanged(); });
        return S_OK;
    }

  private:
    std::shared_ptr<EventLink> link_;
    TTANDUClipBoard* wrapper_;
};

}  // namespace

TTANDUClipBoard::TTANDUClipBoard(QObject* parent)
    : TTANDUEventWrapper(DIID_ITANDUClipBoardEvents, parent) {}

void TTANDUClipBoard::bind(const ITANDUClipBoardProxy& clipBoard) {
    bindSink<ClipBoardSink>(clipBoard.dispatchPtr(), this);
}

}  // namespace client
