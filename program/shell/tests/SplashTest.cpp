/*
 * Checks the splash window through the movie it shows: its texts, the timer that limits its stay,
 * and the about box that the same class offers. The fixture sets a manual clock that the splash's
 * timer follows, so ten seconds pass in a call and no test waits for them. Mouse presses go
 * straight to the movie widget, and results are read from its variables, the window's state and
 * rendered pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "platform/clock/ManualClock.h"
#include "platform/version/BuildVersion.h"
#include "program/shell/MovieView.h"
#include "program/shell/TfrmSplash.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Pixels that differ between two renders within `area`.
int changedPixels(const QImage& a, const QImage& b, const QRect& area) {
    // QRect's bottom() and right() are the last row and column inside it, hence the "<=":
    // QRect(24, 40, 320, 48) is read over x 24 to 343 and y 40 to 87. The area must lie inside
    // both images.
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
        }
    }
    return changed;
}

void press(QWidget& widget, Qt::MouseButton button) {
    const QPointF at(100, 100);
    QMouseEvent event(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), button, button,
                      Qt::NoModifier);
    // sendEvent delivers before it returns, so the caller can check the effect on its next line.
    QApplication::sendEvent(&widget, &event);
}

class SplashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        testing::installBuiltResources();
    }
    // Declared before `scoped_`, which refers to it: members are destroyed in reverse order, so
    // the scope ends while its clock still exists.
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
};

TEST_F(SplashTest, RendersTheProductNameAndVersion) {
    TfrmSplash splash;
    splash.show();
    MovieView* movie = splash.movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(splash.windowTitle(), "About ZOL");
    EXPECT_EQ(movie->GetVariable("lblProductName"), "Orvanta");
    EXPECT_EQ(movie->GetVariable("lblVersion"), platform::kBuildVersionText);
    EXPECT_EQ(movie->GetVariable("lblCopyright"), "Copyright (C) Vantorel. All rights reserved.");
    EXPECT_FALSE(splash.versionsButton()->isVisible());

    // The window is compared with itself after two texts are emptied, so no stored picture or
    // exact font is needed. The thresholds only ask that enough ink disappeared.
    const QImage shown = splash.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(480, 300));
    movie->SetVariable("lblProductName", "");
    movie->SetVariable("lblVersion", "");
    const QImage blank = splash.grab().toImage();
    EXPECT_GT(changedPixels(shown, blank, QRect(24, 40, 320, 48)), 100);  // the name
    EXPECT_GT(changedPixels(shown, blank, QRect(24, 102, 320, 22)), 40);  // the version
    EXPECT_EQ(changedPixels(shown, blank, QRect(0, 140, 480, 50)), 0);    // nothing else moved
}

TEST_F(SplashTest, TheTimerRunsTenSecondsOrUntilTheMovieSaysClose) {
    {
        TfrmSplash splash;
        splash.show();
        EXPECT_TRUE(splash.timerRunning());
        clock_.advance(9999ms);
        EXPECT_TRUE(splash.timerRunning());
        clock_.advance(1ms);
        EXPECT_FALSE(splash.timerRunning());
    }
    TfrmSplash splash;
    splash.show();
    press(*splash.movie(), Qt::RightButton);  // swallowed
    EXPECT_TRUE(splash.timerRunning());
    press(*splash.movie(), Qt::LeftButton);  // the movie's "close"
    EXPECT_FALSE(splash.timerRunning());
    EXPECT_TRUE(splash.isVisible());  // at start-up the program frees it, not the command
}

TEST_F(SplashTest, AboutShowsTheSystemLinesAndClosesOnTheMoviesClose) {
    TfrmSplash about;
    bool visibleWhileUp = false;
    QString memory;
    QString system;
    // ShowAbout() holds control until the box closes, so the checks are queued beforehand and run
    // from its event loop. They copy what they see into locals, then press the movie, which lets
    // ShowAbout() return.
    QTimer::singleShot(0, [&] {
        visibleWhileUp = about.isVisible() && about.versionsButton()->isVisible();
        memory = about.movie()->GetVariable("lblAvailableMemory");
        system = about.movie()->GetVariable("lblWindows");
        press(*about.movie(), Qt::LeftButton);
    });
    about.ShowAbout();
    EXPECT_TRUE(visibleWhileUp);
    EXPECT_FALSE(about.isVisible());
    EXPECT_FALSE(about.timerRunning());
    EXPECT_TRUE(memory.startsWith("Total Memory:        ")) << memory.toStdString();
    EXPECT_TRUE(memory.endsWith(" MB RAM"));
    EXPECT_TRUE(system.startsWith("Linux ")) << system.toStdString();
}

}  // namespace
}  // namespace shell
