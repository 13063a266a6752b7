// The client's tests share one offscreen application, which lives in main so that it
// is gone before the libraries' statics are torn down.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "platform/testing/RunAllTests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return platform::testing::runAllTests();
}
