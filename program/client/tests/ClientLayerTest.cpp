/*
 * Checks the client layer without a real server, using fake server objects whose events the tests
 * fire themselves. It follows an error from result code to message box, a call from a foreign
 * thread to the GUI thread, and an event from the sink to its signal. Posted work runs only when a
 * test calls deliverPosted, so a test can look at the state before delivery, or unbind, rebind or
 * destroy a wrapper while an event is still queued.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <stdexcept>
#include <thread>

#include "platform/com/ErrorInfo.h"
#include "platform/rpc/RpcErrors.h"
#include "program/client/QtExecutor.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUMic.h"
#include "program/client/TTANDUUnit.h"
#include "program/client/tests/ClientTestSupport.h"
#include "program/shell/TANDUMessages.h"

namespace client {
namespace {

using namespace TANDUServeLib;
using platform::com::makeErrorResult;
using testing::deliverPosted;
using testing::FakeServerObject;
using testing::RecordingPresenter;

// A refusal as the server leaves it: the result and the text as error information.
ServerError Refusal(std::uint16_t code, const char16_t* text) {
    // The error information has to be set first, because fromResult takes the text from there.
    platform::com::setErrorInfo({text, u"TANDUServe.TANDUMic", {}});
    return ServerError::fromResult(makeErrorResult(code));
}

TEST(ServerErrorTest, CarriesCodeAndTextOfTheRefusal) {
    struct Case {
        std::uint16_t code;
        const char16_t* text;
    };
    for (const Case c :
         {Case{1, u"Invalid Object"}, Case{2, u"Too many characters."}, Case{7, u"Lock Failed"}}) {
        const ServerError error = Refusal(c.code, c.text);
        EXPECT_EQ(error.result(), makeErrorResult(c.code));
        EXPECT_EQ(error.serverCode(), c.code);
        EXPECT_EQ(error.text(), QString::fromStdU16String(c.text));
        EXPECT_FALSE(error.disconnected());
        // A text left behind here could turn up in the message of a later, unrelated failure.
        EXPECT_FALSE(platform::com::takeErrorInfo()) << "the error information is taken";
    }
}

TEST(ServerErrorTest, LostConnectionHasItsOwnTextAndOtherResultsNoServerCode) {
    // Left as if by an earlier call. A lost connection must not show this text, but must still
    // take it away.
    platform::com::setErrorInfo({u"stale text", u"", {}});
    const ServerError lost = ServerError::fromResult(platform::rpc::RPC_E_DISCONNECTED);
    EXPECT_TRUE(lost.disconnected());
    EXPECT_EQ(lost.text(), lostConnectionText());
    EXPECT_EQ(lost.serverCode(), 0);
    EXPECT_FALSE(platform::com::takeErrorInfo());

    // No error information is set for this result, so the text has to come from elsewhere and must
    // not be empty. Server code 0 marks a result that is no refusal by the server.
    const ServerError notRegistered = ServerError::fromResult(platform::com::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(notRegistered.serverCode(), 0);
    EXPECT_FALSE(notRegistered.text().isEmpty());

    // S_FALSE is a success code, so check throws on failures and not on everything other than
    // S_OK.
    EXPECT_NO_THROW(check(platform::com::S_FALSE));
    EXPECT_THROW(check(platform::com::E_FAIL), ServerError);
}

TEST(RunServerCommandTest, RefusalShownAsPlainTextInTheErrorBox) {
    RecordingPresenter presenter;
    bool after = false;
    const bool ran = runServerCommand(presenter, [&] {
        // The percent signs show that the text reaches the box unchanged and is never used as a
        // format string.
        throw Refusal(2, u"Name %s of 100% is %d too long.");
        after = true;
    });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(after);
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, QStringLiteral("Name %s of 100% is %d too long."));
    EXPECT_EQ(presenter.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(presenter.boxes[0].style, shell::BoxStyle::fromFlags(16));
}

TEST(RunServerCommandTest, CommandThatSucceedsShowsNothingAndOtherFailuresAreShownToo) {
    RecordingPresenter presenter;
    EXPECT_TRUE(runServerCommand(presenter, [] {}));
    EXPECT_TRUE(presenter.boxes.empty());
    // An exception that is no ServerError is caught as well and shown with its what() text.
    EXPECT_FALSE(runServerCommand(presenter, [] { throw std::runtime_error("broken %s"); }));
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, QStringLiteral("broken %s"));
}

TEST(QtExecutorTest, CallsFromOtherThreadsRunOnTheGuiThreadInOrder) {
    QtExecutor executor;
    const platform::rpc::Executor post = executor.executor();
    std::vector<int> order;
    std::vector<QThread*> threads;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            post([&, i] {
                order.push_back(i);
                threads.push_back(QThread::currentThread());
            });
    });
    // After the join all three calls are posted, so the empty list proves that they are waiting
    // and not merely late. The lists need no lock, as they are touched on the GUI thread alone.
    poster.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the event loop runs it";
    deliverPosted();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (QThread* thread : threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// Covers three moments for a call: queued before close, posted after close, and posted once the
// executor is destroyed. The function must therefore stay callable without its executor.
TEST(QtExecutorTest, ClosedExecutorDropsQueuedAndLaterCalls) {
    auto executor = std::make_unique<QtExecutor>();
    const platform::rpc::Executor post = executor->executor();
    int ran = 0;
    post([&] { ++ran; });
    executor->close();
    post([&] { ++ran; });
    executor.reset();
    post([&] { ++ran; });  // the executor outlived by its function
    deliverPosted();
    EXPECT_EQ(ran, 0);
}

TEST(QtExecutorTest, CloseFromInsideACallDropsTheRest) {
    QtExecutor executor;
    const platform::rpc::Executor post = executor.executor();
    int ran = 0;
    post([&] {
        ++ran;
        executor.close();
    });
    // This call is already in the queue when the first one closes the executor, so close must also
    // stop calls that were accepted earlier.
    post([&] { ++ran; });
    deliverPosted();
    EXPECT_EQ(ran, 1);
}

// Gives each test two separate fake objects, so that a rebinding test can tell which of them an
// event came from.
class WrapperTest : public ::testing::Test {
  protected:
    platform::com::ComPtr<platform::com::IDispatch> first_ = FakeServerObject::make();
    platform::com::ComPtr<platform::com::IDispatch> second_ = FakeServerObject::make();
};

TEST_F(WrapperTest, EventRaisedOnAServerThreadArrivesQueuedOnTheGuiThread) {
    TTANDUPhoneBook book;
    book.bind(ITANDUPhoneBookProxy(first_));
    std::vector<EPropertyOrd> seen;
    QThread* thread = nullptr;
    QObject::connect(&book, &TTANDUBlock::DataChanged, [&](EPropertyOrd ordinal) {
        seen.push_back(ordinal);
        thread = QThread::currentThread();
    });
    // Fires from a second thread to stand for a server call. The join ends that call before the
    // check, so an empty list shows that the handler did not run inside it.
    std::thread server([&] {
        ITANDUBaseObjEventsFire::DataChanged(FakeServerObject::of(first_).blockEvents,
                                             PRP_PHONEBOOK);
    });
    server.join();
    EXPECT_TRUE(seen.empty()) << "never inside the call that raised it";
    deliverPosted();
    EXPECT_EQ(seen, std::vector<EPropertyOrd>{PRP_PHONEBOOK});
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST_F(WrapperTest, MeterAndQualityEventsBecomeTheirSignals) {
    TTANDUMatrix matrix;
    matrix.bind(ITANDUMatrixProxy(first_));
    std::vector<std::pair<EMeterType, float>> meters;
    std::vector<EQuality> qualities;
    QObject::connect(&matrix, &TTANDUBlock::MeterChanged,
                     [&](EMeterType type, float value) { meters.emplace_back(type, value); });
    QObject::connect(&matrix, &TTANDUBlock::QualityChanged,
                     [&](EQuality quality) { qualities.push_back(quality); });
    // -12.5 has an exact float value, so the test can compare for equality after the trip through
    // the queue.
    ITANDUBaseObjEventsFire::MeterChanged(FakeServerObject::of(first_).blockEvents, MT_PREGAIN,
                                          -12.5f);
    ITANDUBaseObjEventsFire::QualityChanged(FakeServerObject::of(first_).blockEvents,
                                            QUALITY_CURRENT);
    deliverPosted();
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].first, MT_PREGAIN);
    EXPECT_EQ(meters[0].second, -12.5f);
    EXPECT_EQ(qualities, std::vector<EQuality>{QUALITY_CURRENT});
}

TEST_F(WrapperTest, UnbindingDropsAnEventAlreadyQueued) {
    TTANDUMatrix matrix;
    matrix.bind(ITANDUMatrixProxy(first_));
    int seen = 0;
    QObject::connect(&matrix, &TTANDUBlock::DataChanged, [&](EPropertyOrd) { ++seen; });
    ITANDUBaseObjEventsFire::DataChanged(FakeServerObject::of(first_).blockEvents, PRP_LEVEL);
    // Unbinding has two effects, checked separately: the sink leaves the object at once, and the
    // event queued a moment ago is dropped at delivery.
    matrix.unbind();
    EXPECT_FALSE(matrix.isBound());
    EXPECT_EQ(FakeServerObject::of(first_).blockEvents.sinkCount(), 0u);
    deliverPosted();
    EXPECT_EQ(seen, 0);
}

TEST_F(WrapperTest, RebindingDeliversOnlyTheSecondUnitsEvents) {
    TTANDUUnit unit;
    unit.bind(ITANDUUnitObjProxy(first_));
    std::vector<EPropertyOrd> seen;
    QObject::connect(&unit, &TTANDUUnit::DataChanged, [&](EPropertyOrd o) { seen.push_back(o); });
    // The first bind raised the binding number to 1, so PRP_NAME is queued under 1. The second
    // bind raises it to 2, PRP_MUTE then finds no sink on the first object, and PRP_VOLUME is
    // queued under 2. At delivery only the last one matches.
    ITANDUSiteEventsFire::DataChanged(FakeServerObject::of(first_).siteEvents, PRP_NAME);
    unit.bind(ITANDUUnitObjProxy(second_));
    ITANDUSiteEventsFire::DataChanged(FakeServerObject::of(first_).siteEvents, PRP_MUTE);
    ITANDUSiteEventsFire::DataChanged(FakeServerObject::of(second_).siteEvents, PRP_VOLUME);
    deliverPosted();
    EXPECT_EQ(seen, std::vector<EPropertyOrd>{PRP_VOLUME});
    EXPECT_EQ(unit.object().dispatch(), second_.get());
}

TEST_F(WrapperTest, UnitEventsCarryTheirArguments) {
    TTANDUUnit unit;
    unit.bind(ITANDUUnitObjProxy(first_));
    QStringList seen;
    QObject::connect(&unit, &TTANDUUnit::AsyncFinish, [&](bool ok, const QString& text) {
        seen << QStringLiteral("finish %1 %2").arg(ok).arg(text);
    });
    QObject::connect(&unit, &TTANDUUnit::AsyncError, [&](int number, const QString& text) {
        seen << QStringLiteral("error %1 %2").arg(number).arg(text);
    });
    QObject::connect(&unit, &TTANDUUnit::AsyncRequestUserPassword, [&] { seen << "login"; });
    QObject::connect(&unit, &TTANDUUnit::AsyncSysResult,
                     [&](short check, bool pass, const QString& text) {
                         seen << QStringLiteral("check %1 %2 %3").arg(check).arg(pass).arg(text);
                     });
    auto& point = FakeServerObject::of(first_).siteEvents;
    // VARIANT_TRUE must arrive as a plain bool, which arg() prints as 1; VARIANT_FALSE prints as 0
    // in the check line. The single list also proves that the four events keep their order.
    ITANDUSiteEventsFire::AsyncFinish(point, platform::com::VARIANT_TRUE,
                                      u"Connection Successful.");
    ITANDUSiteEventsFire::AsyncError(point, -111, u"Remote Disconnect");
    ITANDUSiteEventsFire::AsyncRequestUserPassword(point);
    ITANDUSiteEventsFire::AsyncSysResult(point, 8, platform::com::VARIANT_FALSE, u"Speaker");
    deliverPosted();
    EXPECT_EQ(seen, (QStringList{"finish 1 Connection Successful.", "error -111 Remote Disconnect",
                                 "login", "check 8 0 Speaker"}));
}

TEST_F(WrapperTest, RefusalInAHandlerIsShownAndGoesNoFurther) {
    auto presenter = std::make_unique<RecordingPresenter>();
    // Taken before the move below, since the installed presenter is owned elsewhere from then on.
    // The reference is good until the presenter is replaced at the end of the test.
    RecordingPresenter& boxes = *presenter;
    shell::installMessagePresenter(std::move(presenter));
    TTANDUPhoneBook book;
    book.bind(ITANDUPhoneBookProxy(first_));
    // The handler throws inside the emit, which runs under runServerCommand in the queued call.
    // The exception ends there as a message box and does not reach the event loop.
    QObject::connect(&book, &TTANDUBlock::DataChanged,
                     [](EPropertyOrd) { throw Refusal(2, u"DTMF %s"); });
    ITANDUBaseObjEventsFire::DataChanged(FakeServerObject::of(first_).blockEvents, PRP_PHONEBOOK);
    deliverPosted();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("DTMF %s"));
    // Must come after the last use of boxes, and keeps this presenter from serving later tests.
    shell::installMessagePresenter(nullptr);
}

TEST_F(WrapperTest, DestroyedWrapperDropsQueuedEvents) {
    int seen = 0;
    {
        TTANDUMatrix matrix;
        matrix.bind(ITANDUMatrixProxy(first_));
        QObject::connect(&matrix, &TTANDUBlock::DataChanged, [&](EPropertyOrd) { ++seen; });
        // The event is still queued when the scope ends and the wrapper is destroyed. The counter
        // lives outside the scope, so a wrong delivery would be counted.
        ITANDUBaseObjEventsFire::DataChanged(FakeServerObject::of(first_).blockEvents, PRP_LEVEL);
    }
    deliverPosted();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(FakeServerObject::of(first_).blockEvents.sinkCount(), 0u);
}

TEST_F(WrapperTest, MicNeverBoundMakesItsFreeStandingMicOnFirstUse) {
    int made = 0;
    TTANDUMic mic([&] {
        ++made;
        return ITANDUMicProxy(second_);
    });
    EXPECT_FALSE(mic.isBound());
    EXPECT_EQ(mic.object().dispatch(), second_.get());
    // The second call finds the wrapper bound and returns the same object, so the factory has run
    // once.
    EXPECT_EQ(mic.object().dispatch(), second_.get());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(mic.isBound());

    // One bound to a unit's microphone makes none.
    TTANDUMic bound([&] {
        ++made;
        return ITANDUMicProxy(second_);
    });
    // An explicit bind comes before the first use, so object() never reaches the factory and the
    // count stays at 1.
    bound.bind(ITANDUMicProxy(first_));
    EXPECT_EQ(bound.object().dispatch(), first_.get());
    EXPECT_EQ(made, 1);

    // Without a factory, first use is refused with the program's own text.
    TTANDUMic none;
    try {
        // Relies on no default factory being installed in this process; with neither factory
        // present, object() throws before it binds.
        none.object();
        ADD_FAILURE() << "no microphone without a server";
    } catch (const ServerError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Mic interface is nil"));
    }
}

TEST_F(WrapperTest, BindingAnObjectWithoutEventsIsRefused) {
    TTANDUMatrix matrix;
    // An empty proxy carries no object, so bind throws before anything is stored and the wrapper
    // stays unbound.
    EXPECT_THROW(matrix.bind(ITANDUMatrixProxy()), ServerError);
    EXPECT_FALSE(matrix.isBound());
}

}  // namespace
}  // namespace client
