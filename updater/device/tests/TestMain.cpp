// The device manager's tests share one application object, whose thread is the GUI
// thread the messages are delivered on.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/testing/RunAllTests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return platform::testing::runAllTests();
}
