/*
 * Checks that what happens on the in-process server reaches the program's Qt wrappers, and that a
 * refused write ends as a message box. Wrappers are bound to proxies, and their signals are
 * recorded in local variables. Events from the server cross to the test's thread through the Qt
 * executor and run only while that thread processes Qt events, so a test expecting a signal waits
 * with RunEventsUntil. Reads and writes through a proxy give their result directly and need no
 * such wait.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "program/client/QtExecutor.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDULocator.h"
#include "program/client/TTANDUMic.h"
#include "program/client/TTANDUUnit.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/testing/InProcessServer.h"
#include "server/core/kdp/KDPCommandIds.h"

// What a dialog test looks like on the in-process server: the program's own wrappers,
// executor and boxes, a Q45 in a line, the unit scripted, the clock manual.
namespace testing_support::test {
namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;

// Keeps each request in order instead of showing it, so a modal box returns at once and the test
// never waits for a user.
class RecordingPresenter final : public shell::MessageBoxPresenter {
  public:
    bool boxVisible() const override { return false; }
    int showModal(const shell::MessageBoxRequest& request) override {
        boxes.push_back(request);
        return 1;
    }
    void showModeless(const shell::MessageBoxRequest& request) override {
        boxes.push_back(request);
    }
    std::vector<shell::MessageBoxRequest> boxes;
};

// Processes Qt events until the condition holds or the limit passes. The limit is measured on
// steady_clock because the fixture's own clock is manual and would not move. The condition is
// tested before the deadline, so one that already holds succeeds even with a limit of zero.
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Returns when no event is left or after about 10 ms, so the condition and the deadline
        // are looked at again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class InProcessWrappersTest : public ::testing::Test {
  protected:
    // The order of these members matters. The manual clock is in place before the server is made,
    // and destruction runs backwards, so the server ends while its executor and the clock still
    // exist.
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
};

TEST_F(InProcessWrappersTest, TheUnitsReportsReachTheWrappersOnTheGuiThread) {
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    client::TTANDUUnit unitWrapper;
    unitWrapper.bind(unit);
    ITANDUMicProxy micObject;
    client::check(unit.get_TANDUMic(3, &micObject));
    client::TTANDUMic mic;
    mic.bind(micObject);

    std::vector<EPropertyOrd> unitEvents;
    std::vector<EPropertyOrd> micEvents;
    std::vector<Qt::HANDLE> threads;
    // A functor connected without a context object runs on the thread that emits the signal, so
    // the id stored here is the thread the wrapper raised it on.
    QObject::connect(&unitWrapper, &client::TTANDUUnit::DataChanged, [&](EPropertyOrd ordinal) {
        unitEvents.push_back(ordinal);
        threads.push_back(QThread::currentThreadId());
    });
    QObject::connect(&mic, &client::TTANDUMic::DataChanged, [&](EPropertyOrd ordinal) {
        micEvents.push_back(ordinal);
        threads.push_back(QThread::currentThreadId());
    });

    // 0b100 is bit 2, which is gate 3, the one read back below.
    q45.link->ReportGates(0b100);
    q45.link->ReportMute(3, GRP_MIC, true);
    ASSERT_TRUE(q45.link->Settle());
    // Settling covers the link alone; the signals may still be waiting in Qt's event loop. Two
    // equal events handled together would step past the count of one, and the wait would fail.
    ASSERT_TRUE(RunEventsUntil([&] {
        return std::count(unitEvents.begin(), unitEvents.end(), PRP_GATESTATUS) == 1 &&
               std::count(micEvents.begin(), micEvents.end(), PRP_MUTE) == 1;
    }));
    for (const Qt::HANDLE thread : threads) EXPECT_EQ(thread, QThread::currentThreadId());
    VariantBool open;
    client::check(unit.get_GateStatus(3, &open));
    EXPECT_TRUE(open.isTrue());
    EOnOffToggle muted = TGL_OFF;
    client::check(micObject.get_Mute(&muted));
    EXPECT_EQ(muted, TGL_ON);
}

TEST_F(InProcessWrappersTest, ARefusedWriteShowsTheServersTextAndSendsNothing) {
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    ITANDUMicProxy mic;
    client::check(unit.get_TANDUMic(1, &mic));
    q45.link->ClearSent();

    RecordingPresenter presenter;
    // 21 lies above the upper limit of 20, so the server refuses the write. runServerCommand shows
    // the refusal as one box and returns false.
    EXPECT_FALSE(client::runServerCommand(presenter, [&] { client::check(mic.put_Gain(21.f)); }));
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text.toStdString(), "Value must be between -65.00 and 20.00.");
    EXPECT_EQ(presenter.boxes[0].caption.toStdString(), "Error");
    // An empty record proves nothing while the link may still have work, so it is settled first.
    ASSERT_TRUE(q45.link->Settle());
    EXPECT_TRUE(q45.link->Sent().empty());

    // -3 is within -65 to 20, so the same path now returns true and sends a single gain packet.
    EXPECT_TRUE(client::runServerCommand(presenter, [&] { client::check(mic.put_Gain(-3.f)); }));
    ASSERT_TRUE(q45.link->Settle());
    EXPECT_EQ(q45.link->Sent(kdp::cmd::GAIN).size(), 1u);
}

TEST_F(InProcessWrappersTest, TheLocatorsListAndHuntReachItsWrapper) {
    platform::com::ComPtr<platform::com::IDispatch> object;
    ASSERT_EQ(server_.Create(CLSID_TANDULocator, &object), S_OK);
    ITANDULocatorProxy locator(object);
    client::TTANDULocator wrapper;
    wrapper.bind(locator);
    int changes = 0;
    std::vector<std::pair<QString, eObjectType>> found;
    QObject::connect(&wrapper, &client::TTANDULocator::ConnectionsChanged, [&] { ++changes; });
    QObject::connect(
        &wrapper, &client::TTANDULocator::AsyncFoundNetworkUnit,
        [&](const QString& address, eObjectType type) { found.emplace_back(address, type); });

    server_.Locator().List({"10.0.0.8:23", CONN_TCP, ID_TANDUQ45, "Hall", false});
    EXPECT_EQ(changes, 0) << "queued, not run inside the change";
    // Waits for at least one signal and does not fix how many a single listing may raise.
    ASSERT_TRUE(RunEventsUntil([&] { return changes > 0; }));

    client::check(locator.AsyncFindNetworkUnit(u"hall"));
    // The hunt is on record as soon as the call returns, so no events have to run before this
    // check.
    ASSERT_EQ(server_.Locator().Hunts(), std::vector<std::string>{"hall"});
    // The test gives the answer itself. It reaches the wrapper's signal only through the event
    // loop, hence the wait that follows.
    server_.Locator().AnswerHunt("10.0.0.8", ID_TANDUQ45);
    ASSERT_TRUE(RunEventsUntil([&] { return !found.empty(); }));
    EXPECT_EQ(found[0].first.toStdString(), "10.0.0.8");
    EXPECT_EQ(found[0].second, ID_TANDUQ45);
}

TEST_F(InProcessWrappersTest, AMicWrapperNeverBoundMakesAFreeStandingMic) {
    // The wrapper is given a way to make its object instead of a bind. object() then yields a
    // microphone the server created by class id, with no unit involved.
    client::TTANDUMic mic([this] {
        platform::com::ComPtr<platform::com::IDispatch> object;
        client::check(server_.Create(CLSID_TANDUMic, &object));
        return ITANDUMicProxy(object);
    });
    eObjectType type = ID_TANDUNone;
    client::check(mic.object().get_TypeID(&type));
    EXPECT_EQ(type, ID_TANDUMIC);
    std::int16_t filters = 0;
    client::check(mic.object().get_NumFilters(&filters));
    EXPECT_EQ(filters, 3);
}

}  // namespace
}  // namespace testing_support::test
