/*
 * Checks the tray icon, its menu and the message boxes on Qt's offscreen platform, with no user
 * present. A box call blocks until a button is pressed, so a test that opens one first queues a
 * callback that finds the box, records what it shows and clicks; the blocked call then returns and
 * the records are compared. The tests share one QApplication, which has to exist before a
 * presenter is made.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

#include "server/app/tray/TrayPresenter.h"

namespace {

QApplication& application() {
    // QApplication keeps references to argc and argv for its whole life, so they are static like
    // the application itself. The platform has to be chosen before construction, which is when Qt
    // reads the variable.
    static int argc = 1;
    static char name[] = "server_app_tray_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Once the next modal box is up, hands it to `act` (which closes it).
void whenBoxShows(std::function<void(QMessageBox&)> act) {
    // This has to be called before the box opens, since the opening call blocks. The timer fires
    // from whichever event loop runs next, normally the box's own, and queues itself again until a
    // modal box is active. It holds a copy of the callback because this function has returned by
    // then.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            whenBoxShows(act);
            return;
        }
        act(*box);
    });
}

TEST(TrayPresenter, TheServerMenuHasAboutAsDefaultThenExit) {
    application();
    TrayPresenter presenter;
    int about = 0;
    int exit = 0;
    presenter.ShowIcon(" [Initializing]", {[&] { ++about; }, [&] { ++exit; }});
    ASSERT_NE(presenter.Menu(), nullptr);
    EXPECT_EQ(presenter.Menu()->title(), "&Server");
    const QList<QAction*> actions = presenter.Menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "&About");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "E&xit");
    EXPECT_EQ(presenter.Menu()->defaultAction(), actions[0]);
    EXPECT_EQ(presenter.Icon()->toolTip(), " [Initializing]");
    presenter.SetTooltip("Orvanta Protocol Server");
    EXPECT_EQ(presenter.Icon()->toolTip(), "Orvanta Protocol Server");

    actions[2]->trigger();
    presenter.OnActivated(QSystemTrayIcon::DoubleClick);
    // The handlers may run later from the event loop, so up to ten rounds are given, stopping
    // early once both have run. The exact counts below also catch a handler that ran twice.
    for (int i = 0; i < 10 && (about == 0 || exit == 0); ++i) QCoreApplication::processEvents();
    EXPECT_EQ(exit, 1);
    EXPECT_EQ(about, 1);

    presenter.RemoveIcon();
    EXPECT_EQ(presenter.Icon(), nullptr);
}

TEST(TrayPresenter, TheExitQuestionDefaultsToYesAndTakesTheAnswerGiven) {
    application();
    TrayPresenter presenter;
    int waitWork = 0;
    presenter.SetWaitWork([&] { ++waitWork; });
    for (auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        QString caption;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        whenBoxShows([&](QMessageBox& box) {
            caption = box.windowTitle();
            // The default button is read in both rounds and has to be Yes even when the answer
            // clicked is No, so the result is shown to follow the click and not the default.
            defaultButton = box.standardButton(box.defaultButton());
            // The main thread's other work goes on while the question waits.
            QTimer::singleShot(60, &box, [&box, answer] { box.button(answer)->click(); });
        });
        // Blocks until the queued click closes the box; the callback's references to the locals
        // above stay valid because it runs within this call.
        const bool yes = presenter.AskYesNo("Exit Orvanta", "text");
        EXPECT_EQ(yes, answer == QMessageBox::Yes);
        EXPECT_EQ(caption, "Exit Orvanta");
        EXPECT_EQ(defaultButton, QMessageBox::Yes);
    }
    // The click is held back by 60 ms in each round, which leaves the wait work time to run. How
    // often it runs depends on timing, so any count above 0 will do.
    EXPECT_GT(waitWork, 0);
}

TEST(TrayPresenter, BoxesCarryTheirCaptionTextAndIcon) {
    application();
    TrayPresenter presenter;
    const struct {
        ServerPresenter::BoxIcon icon;
        QMessageBox::Icon expected;
    } cases[] = {
        {ServerPresenter::BoxIcon::Information, QMessageBox::Information},
        {ServerPresenter::BoxIcon::Warning, QMessageBox::Warning},
        {ServerPresenter::BoxIcon::Error, QMessageBox::Critical},
    };
    for (const auto& c : cases) {
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        QString caption, text;
        // Everything is copied out before the click, as the box may be gone once ShowBox returns.
        whenBoxShows([&](QMessageBox& box) {
            shown = box.icon();
            caption = box.windowTitle();
            text = box.text();
            box.button(QMessageBox::Ok)->click();
        });
        presenter.ShowBox("Log File", "Error: Unable to Append to Log File!!!", c.icon);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(caption, "Log File");
        EXPECT_EQ(text, "Error: Unable to Append to Log File!!!");
    }

    QString aboutCaption, versionLine;
    whenBoxShows([&](QMessageBox& box) {
        aboutCaption = box.windowTitle();
        versionLine = box.text();
        box.button(QMessageBox::Ok)->click();
    });
    // The first argument appears as the box's main text, while the caption is the presenter's own.
    presenter.ShowAbout("Orvanta Protocol Server Version 1.0.0.0", "notice");
    EXPECT_EQ(aboutCaption, "About ...");
    EXPECT_EQ(versionLine, "Orvanta Protocol Server Version 1.0.0.0");
}

}  // namespace
