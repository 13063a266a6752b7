#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "platform/testing/RunAllTests.h"

// One offscreen application for the whole binary (the program's executor posts to it).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return platform::testing::runAllTests();
}
