#include <gtest/gtest.h>

#include <QColor>
#include <QListWidget>
#include <QTest>

#include "program/dialogs/controls/LedRectangle.h"
#include "program/main/MainStatusBar.h"
#include "program/main/tests/MainWindowEndToEndFixture.h"
#include "program/shell/SystemMovieView.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using test::kUnitLabel;
using test::WaitFor;
using MainWindowEndToEndTest = test::MainWindowEndToEndTest;

// What a user sees of the unit in the window: the view's status line, the connection
// kind and the communication LED's colour at its centre.
QColor LedPixel(QWidget* led) {
    return led->grab().toImage().pixelColor(led->rect().center());
}

TEST_F(MainWindowEndToEndTest, AClickOnTheListedUnitBringsItOnlineAndClosingEndsItsLink) {
    ASSERT_TRUE(registered_);
    TfrmMain& window = openWindow();
    ASSERT_TRUE(unit_->started());

    // The simulated unit appears under "Connections" with the picture of a free Q45.
    QListWidget* list = window.connectionList()->olstLocator();
    ASSERT_TRUE(WaitFor([&] { return list->count() == 1; })) << "the list never showed the unit";
    EXPECT_EQ(list->item(0)->text(), kUnitLabel);
    EXPECT_EQ(list->item(0)->data(ConnectionList::kImageIndexRole).toInt(), 6);
    EXPECT_EQ(window.leftPage(), TfrmMain::kConnectionsPage);

    // A click connects; the unit comes online with every value read.
    const QRect itemArea = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, itemArea.center());
    EXPECT_EQ(window.lifeCycle().state(), UnitState::Connecting);
    ASSERT_TRUE(WaitFor([&] { return window.lifeCycle().state() == UnitState::Online; }))
        << "state " << static_cast<int>(window.lifeCycle().state());
    // The view's status line names the unit as the unit itself reads its name.
    auto* view = dynamic_cast<SystemMovieView*>(window.movie());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(WaitFor([&] { return view->statusText() == onlineText(window); }))
        << "status \"" << view->statusText().toStdString() << "\", the unit's \""
        << onlineText(window).toStdString() << "\"";
    EXPECT_EQ(window.movie()->movieId(), 212u);
    EXPECT_TRUE(view->showsUnit());
    EXPECT_EQ(window.mainStatusBar()->lblConnType()->text(), "(TCP)");
    // Traffic still under way may hold the light yellow a moment longer.
    EXPECT_TRUE(WaitFor([&] {
        return LedPixel(window.mainStatusBar()->ledComm()) == QColor(0, 255, 0);
    })) << LedPixel(window.mainStatusBar()->ledComm()).name().toStdString();
    EXPECT_TRUE(window.windowTitle().contains(" Online")) << window.windowTitle().toStdString();
    EXPECT_TRUE(window.action(TfrmMain::kSystemChecks)->isEnabled());
    EXPECT_EQ(unit_->links(), 1);
    // The connection is in use now, and its picture says so.
    EXPECT_TRUE(WaitFor([&] {
        return list->count() == 1 &&
               list->item(0)->data(ConnectionList::kImageIndexRole).toInt() == 7;
    }));

    // Closing the window takes the unit offline first and ends the simulator's link;
    // should the unit ask to be saved, the answer is No.
    presenter_->scriptAnswer(kBoxResultNo);
    bool closed = false;
    window.setOnClosed([&] { closed = true; });
    window.close();
    EXPECT_TRUE(closed) << boxes_.join('\n').toStdString();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.lifeCycle().state(), UnitState::None);
    EXPECT_TRUE(WaitFor([&] { return unit_->links() == 0; }));
    EXPECT_TRUE(boxes_.filter(QStringLiteral("Error")).isEmpty())
        << boxes_.join('\n').toStdString();
    EXPECT_TRUE(log_.lines().isEmpty()) << log_.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace shell
