/*
 * Turns the events of a block object into Qt signals. bindObject hands the block to the base
 * class's bindSink, naming BlockSink as the sink type. Each sink method posts a lambda through the
 * shared EventLink that emits the matching signal on the wrapper, and returns S_OK whatever
 * becomes of that post.
 */
#include "program/client/TTANDUBlock.h"

namespace client {
namespace {

using platform::com::HRESULT;
using platform::com::S_OK;
using namespace TANDUServeLib;

class BlockSink : public platform::com::ObjectRoot, public ITANDUBaseObjEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDUBaseObjEventsSink>;
    BlockSink(std::shared_ptr<EventLink> link, TTANDUBlock* wrapper)
        : link_(std::move(link)), wrapper_(wrapper) {}

    HRESULT QualityChanged(EQuality quality) override {
        // The lambda copies the wrapper pointer and the value rather than capturing the sink, so a
        // posted call does not need the sink to exist still.
        link_->post([w = wrapper_, quality] { Q_EMIT w->QualityChanged(quality); });
        return S_OK;
    }
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        link_->post([w = wrapper_, ordinal] { Q_EMIT w->DataChanged(ordinal); });
        return S_OK;
    }
    HRESULT MeterChanged(EMeterType type, float value) override {
        link_->post([w = wrapper_, type, value] { Q_EMIT w->MeterChanged(type, value); });
        return S_OK;
    }

  private:
    std::shared_ptr<EventLink> link_;
    TTANDUBlock* wrapper_;
};

}  // namespace

TTANDUBlock::TTANDUBlock(QObject* parent) : TTANDUEventWrapper(DIID_ITANDUBaseObjEvents, parent) {}

void TTANDUBlock::bindObject(const platform::com::DispatchProxy& block) {
    bindSink<BlockSink>(block.dispatchPtr(), this);
}

}  // namespace client
