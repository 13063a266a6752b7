// The pages' tests share one offscreen application.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/testing/RunAllTests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return platform::testing::runAllTests();
}
