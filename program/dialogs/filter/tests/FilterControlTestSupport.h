#pragma once

#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <functional>
#include <ostream>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterItem.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/tests/ServerStandIns.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/testing/InProcessServer.h"

#include "program/shell/tests/QStringPrinting.h"

inline void PrintTo(const QColor& colour, std::ostream* out) {
    *out << "RGB(" << colour.red() << ", " << colour.green() << ", " << colour.blue() << ")";
}

namespace filter::testing {

class RecordingPresenter final : public shell::MessageBoxPresenter {
  public:
    bool boxVisible() const override { return false; }
    int showModal(const shell::MessageBoxRequest& request) override {
        boxes.push_back(request.text);
        return 1;
    }
    void showModeless(const shell::MessageBoxRequest& request) override {
        boxes.push_back(request.text);
    }
    std::vector<QString> boxes;
};

inline bool RunEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

const QColor kGreen(0, 128, 0);

// A control of 500 by 300 pixels on a Q45 served in process: its processing block 1
// and microphone 1 reached through stand-ins that keep crossovers.
class FilterControlFixture : public ::testing::Test {
  protected:
    FilterControlFixture() {
        using namespace TANDUServeLib;
        ITANDUQ45Proxy unit(q45_.object);
        ITANDUProcBlockProxy block;
        client::check(unit.get_TANDUProcBlock(1, &block));
        ITANDUMicProxy mic;
        client::check(unit.get_TANDUMic(1, &mic));
        block_ = ComPtr<ChannelStandIn>(
            new ChannelStandIn(block.dispatchPtr(), ITANDUProcBlock::Dispid::GetFilter));
        mic_ = ComPtr<ChannelStandIn>(
            new ChannelStandIn(mic.dispatchPtr(), ITANDUMic::Dispid::GetFilter));
        control_.resize(500, 300);
    }

    ComPtr<IDispatch> Block() const { return ComPtr<IDispatch>(block_.get()); }
    ComPtr<IDispatch> Mic() const { return ComPtr<IDispatch>(mic_.get()); }

    TTANDUFilterItem* AddItem(const ComPtr<IDispatch>& object, int typeId) {
        TTANDUFilterItem* item = control_.AddFilterItem(object, typeId, kGreen);
        if (item != nullptr) item->Activate();
        Settle();
        return item;
    }

    // Lets what the server announced reach the wrappers: a call to the server answers
    // after the events it raised before, and they run here.
    void Settle() {
        for (int round = 0; round < 3; ++round) {
            q45_.link->Settle();
            TANDUServeLib::eObjectType type{};
            TANDUServeLib::ITANDUQ45Proxy(q45_.object).get_TypeID(&type);
            QCoreApplication::processEvents();
        }
    }

    // The server filter `node` of the processing block, as the unit holds it.
    struct Values {
        int type;
        float frequency, gainSlope, bandwidth;
        int bypass;
    };
    Values ServerValues(ChannelStandIn& channel, int node) {
        using namespace TANDUServeLib;
        TANDUServeLib::ITANDUFilterProxy filter(ComPtr<IDispatch>(channel.Filter(node).get()));
        EFilterType type{};
        EOnOffToggle bypass{};
        Values v{};
        client::check(filter.get_Type(&type));
        client::check(filter.get_Frequency(&v.frequency));
        client::check(filter.get_GainSlope(&v.gainSlope));
        client::check(filter.get_Bandwidth(&v.bandwidth));
        client::check(filter.get_Bypass(&bypass));
        v.type = type;
        v.bypass = bypass;
        return v;
    }

    QImage Picture() { return control_.grab().toImage(); }

    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    testing_support::InProcessServer::Unit q45_ = server_.CreateQ45();
    ComPtr<ChannelStandIn> block_;
    ComPtr<ChannelStandIn> mic_;
    RecordingPresenter presenter_;
    TTANDUFilterControl control_{nullptr, &presenter_};
};

}  // namespace filter::testing
