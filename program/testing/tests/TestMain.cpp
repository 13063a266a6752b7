#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "platform/testing/RunAllTests.h"

// The tests share one offscreen application (the program's executor posts to it); it
// lives in main so that it is gone before the libraries' statics are torn down.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return platform::testing::runAllTests();
}
