// The main window's tests share one application, offscreen unless on a desktop.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/testing/RunAllTests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // On a desktop of their own (scripts/lib/on-desktop) they take its screen.
    if (!qEnvironmentVariableIsSet("VANTOREL_DESKTOP")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return platform::testing::runAllTests();
}
