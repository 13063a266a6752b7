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
#include "program/client/TTANDUUnit.h"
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
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

const QColor kGreen(0, 128, 0);

// Waits for what the server raised so far to reach the wrappers here: a mark raised on
// the unit after it goes out after it, so once the mark is heard the rest is in too
// (a last pass of the event loop takes what the server's event threads sent a moment
// out of order). A fixed pass of events is not enough on a loaded machine.
class EventFence {
  public:
    explicit EventFence(const ComPtr<IDispatch>& unit) : unit_(unit) {
        listener_.bind(unit_);
        QObject::connect(&listener_, &client::TTANDUUnit::DataChanged,
                         [this](TANDUServeLib::EPropertyOrd ordinal) {
                             if (ordinal == kMark) ++heard_;
                         });
    }
    // Lets the unit's link settle, then waits for the mark, twice: events that events
    // set off are in as well.
    void Pass(::testing_support::ScriptedLink& link) {
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(link.Settle());
            const int wanted = ++raised_;
            client::check(unit_.FireDataChanged(kMark));
            EXPECT_TRUE(RunEventsUntil([&] { return heard_ >= wanted; }, std::chrono::seconds(30)))
                << "the server's events never came";
            QCoreApplication::processEvents();
        }
    }

  private:
    // An ordinal of the unit that nothing under test follows.
    static constexpr TANDUServeLib::EPropertyOrd kMark = TANDUServeLib::PRP_TELSET;
    TANDUServeLib::ITANDUUnitObjProxy unit_;
    client::TTANDUUnit listener_;
    int raised_ = 0;
    int heard_ = 0;
};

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

    // Lets what the server announced reach the wrappers.
    void Settle() { fence_.Pass(*q45_.link); }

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
    EventFence fence_{q45_.object};
    ComPtr<ChannelStandIn> block_;
    ComPtr<ChannelStandIn> mic_;
    RecordingPresenter presenter_;
    TTANDUFilterControl control_{nullptr, &presenter_};
};

}  // namespace filter::testing
