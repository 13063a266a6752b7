/*
 * Follows error lines from the log to the main window's button and the log window's text, using
 * real widgets. One test walks through adding, opening, closing, clearing and adding again, so
 * each step relies on the state left by the one before.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QToolButton>

#include "program/shell/ErrorLog.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessageLog.h"
#include "program/shell/main/TfrmMain.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

TEST(ErrorLog, ALineShowsTheButtonAndClearHidesIt) {
    testing::application();
    testing::installBuiltResources();
    ErrorLog log;
    TfrmMain main(log);
    TfrmMessageLog window(log, &main);
    main.setMessageLog(&window);
    // A child widget counts as visible only while its window is shown, so without this the button
    // checks below could not pass.
    main.show();
    EXPECT_FALSE(main.errorLogButton()->isVisible());

    log.addLine("Failed to close connection");
    log.addLine("%s %d %1 %n");  // logged as it stands
    EXPECT_TRUE(log.buttonVisible());
    EXPECT_TRUE(main.errorLogButton()->isVisible());
    EXPECT_EQ(window.memo()->toPlainText(), "Failed to close connection\n%s %d %1 %n");

    main.errorLogButton()->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Error Log");
    window.closeButton()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(log.lines().size(), 2);  // closing keeps the lines

    main.errorLogButton()->click();
    window.clearButton()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(main.errorLogButton()->isVisible());
    EXPECT_TRUE(window.memo()->toPlainText().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());

    log.addLine("Remote Disconnect");
    EXPECT_TRUE(main.errorLogButton()->isVisible());
    // The exact match also proves that clearing left no old line or line break in front.
    EXPECT_EQ(window.memo()->toPlainText(), "Remote Disconnect");
}

}  // namespace
}  // namespace shell
