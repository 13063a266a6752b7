/*
 * Kills the device server process behind an open unit and checks what the main window shows at the
 * loss and how the unit comes back. Both tests bring the listed unit online, note the serving
 * process id, send it SIGKILL and then follow the recorded boxes and the life cycle state. The
 * first lets a fresh server take over by itself; the second keeps a new one from starting through
 * a changed environment and recovers by triggering a command. Process id and box count are taken
 * before the kill, since the later checks compare against them.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QColor>
#include <optional>

#include "idl/ServerRegistration.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/main/MainStatusBar.h"
#include "program/main/tests/MainWindowEndToEndFixture.h"
#include "program/shell/SystemMovieView.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using test::WaitFor;
using MainWindowServerLossTest = test::MainWindowEndToEndTest;

// Reads the centre pixel of the widget as it is painted, so the check covers the drawn light and
// not just a stored state.
QColor LedPixel(QWidget* led) {
    return led->grab().toImage().pixelColor(led->rect().center());
}

// What a user sees of the unit at one moment.
struct Seen {
    QString connection;
    QColor led;
    QString status;
    bool online = false;
    QString caption;
};

// Copies the values at the moment of the call, so the snapshot stays as it was while the window
// goes on changing. A movie that is not a SystemMovieView gives an empty status and online false.
Seen SeenIn(TfrmMain& window) {
    auto* view = dynamic_cast<SystemMovieView*>(window.movie());
    return Seen{window.mainStatusBar()->lblConnType()->text(),
                LedPixel(window.mainStatusBar()->ledComm()), view ? view->statusText() : QString(),
                view != nullptr && view->online(), window.windowTitle()};
}

TEST_F(MainWindowServerLossTest, AKilledServerShowsTheUnitOfflineOnceAndAFreshOneBringsItBack) {
    ASSERT_TRUE(registered_);
    TfrmMain& window = openWindow();
    ASSERT_TRUE(unit_->started());
    ASSERT_TRUE(connectListedUnit(window)) << boxes_.join('\n').toStdString();
    auto* view = dynamic_cast<SystemMovieView*>(window.movie());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->statusText() == onlineText(window) && view->online(); }))
        << "status \"" << view->statusText().toStdString() << "\", the unit's \""
        << onlineText(window).toStdString() << "\"";
    // Kept as text, because the wait after the loss needs the status as it read before the kill.
    const QString online = onlineText(window);
    const pid_t first = ServingProcess();
    ASSERT_GT(first, 0);

    // The box comes as soon as the server has gone; what the window shows then is
    // the unit offline.
    std::optional<Seen> atBox;
    // The guard keeps the first snapshot, so a later box cannot overwrite what was seen at the
    // loss.
    onBox_ = [&](const QString&) {
        if (!atBox) atBox = SeenIn(window);
    };
    // Marks where the boxes of the loss begin; boxes shown while connecting stay out of the count
    // below.
    const qsizetype boxesBefore = boxes_.size();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return atBox.has_value(); })) << "the loss went unnoticed";
    EXPECT_EQ(atBox->connection, "(Offline)");
    EXPECT_EQ(atBox->led, QColor(255, 0, 0));
    EXPECT_EQ(atBox->status, "Offline");
    EXPECT_FALSE(atBox->online);
    EXPECT_TRUE(atBox->caption.contains(" Offline")) << atBox->caption.toStdString();
    EXPECT_FALSE(atBox->caption.contains(" Online")) << atBox->caption.toStdString();

    // A fresh server is started, and the unit comes back online through it by itself.
    ASSERT_TRUE(WaitFor([&] {
        return window.lifeCycle().state() == UnitState::Online && view->statusText() == online;
    })) << "state "
        << static_cast<int>(window.lifeCycle().state()) << ", status \""
        << view->statusText().toStdString() << "\", boxes:\n"
        << boxes_.join('\n').toStdString() << "\nlog:\n"
        << log_.lines().join('\n').toStdString();
    const pid_t second = ServingProcess();
    EXPECT_GT(second, 0);
    // A different process id shows that a new server answers, not the old one.
    EXPECT_NE(second, first);
    EXPECT_EQ(window.lifeCycle().unitType(), UnitLifeCycle::kUnitTypeQ45);
    EXPECT_EQ(window.mainStatusBar()->lblConnType()->text(), "(TCP)");
    EXPECT_TRUE(
        WaitFor([&] { return LedPixel(window.mainStatusBar()->ledComm()) == QColor(0, 255, 0); }));
    EXPECT_TRUE(view->online());
    EXPECT_TRUE(window.windowTitle().contains(" Online")) << window.windowTitle().toStdString();
    EXPECT_TRUE(WaitFor([&] { return unit_->links() == 1; }));

    // One message, which says what happened; no call met the dead server.
    const QStringList shown = boxes_.mid(boxesBefore);
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[0], "Error: " + UnitLifeCycle::serverLostText());
    presenter_->scriptAnswer(kBoxResultNo);
    window.close();
    EXPECT_EQ(window.lifeCycle().state(), UnitState::None);
}

TEST_F(MainWindowServerLossTest, AServerThatCannotBeHadAtTheLossIsAskedForAgainAtTheNextCommand) {
    ASSERT_TRUE(registered_);
    TfrmMain& window = openWindow();
    ASSERT_TRUE(unit_->started());
    ASSERT_TRUE(connectListedUnit(window)) << boxes_.join('\n').toStdString();
    const pid_t first = ServingProcess();
    ASSERT_GT(first, 0);

    // While the registration names a server that cannot be run, none can be started.
    platform::testing::TempFolder emptyHome;
    // This registry lives in a folder of its own, so the registration used for the recovery stays
    // untouched.
    platform::Registry brokenRegistry(emptyHome.path());
    ASSERT_EQ(
        TANDUServeLib::registerServer(brokenRegistry, (emptyHome.path() / "OrvantaServe").string()),
        platform::com::S_OK);
    // Optional, so that reset() can end the override in the middle of the test, before the command
    // that has to find the server again.
    std::optional<test::ScopedEnvironment> noRegistration;
    noRegistration.emplace("VANTOREL_HOME", emptyHome.path().string());
    const qsizetype boxesBefore = boxes_.size();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // Two boxes are due: the loss itself, then the failed attempt to get a new server.
    ASSERT_TRUE(WaitFor([&] { return boxes_.size() >= boxesBefore + 2; }))
        << boxes_.join('\n').toStdString();
    EXPECT_EQ(boxes_[boxesBefore], "Error: " + UnitLifeCycle::serverLostText());
    EXPECT_TRUE(boxes_[boxesBefore + 1].startsWith(
        "Error: The device server OrvantaServe could not be reached"))
        << boxes_[boxesBefore + 1].toStdString();
    EXPECT_FALSE(window.lifeCycle().hasUnit());
    EXPECT_TRUE(window.lifeCycle().reopenPending());
    EXPECT_EQ(window.mainStatusBar()->lblConnType()->text(), "(Offline)");

    // The next command finds the server again and the unit comes back online first.
    noRegistration.reset();
    // (Open File, which waits while the unit it brought back connects.)
    window.action(TfrmMain::kOpen)->trigger();
    EXPECT_TRUE(WaitFor([&] { return window.lifeCycle().state() == UnitState::Online; }))
        << boxes_.join('\n').toStdString();
    EXPECT_FALSE(window.lifeCycle().reopenPending());
    const pid_t second = ServingProcess();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    // Still the same two boxes, so the recovery was silent.
    EXPECT_EQ(boxes_.size(), boxesBefore + 2) << boxes_.join('\n').toStdString();

    presenter_->scriptAnswer(kBoxResultNo);
    window.close();
    EXPECT_EQ(window.lifeCycle().state(), UnitState::None);
}

}  // namespace
}  // namespace shell
