// The shell's tests share one offscreen application, which lives in main so that it
// is gone before the libraries' statics are torn down.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/testing/RunAllTests.h"
#include "program/shell/ScreenFit.h"
#include "program/shell/tests/ShellTestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    shell::testing::testHome();
    QApplication application(argc, argv);
    // As the program does at its start: every window opens on the screen.
    shell::ScreenFit::keepWindowsOnScreen();
    return platform::testing::runAllTests();
}
